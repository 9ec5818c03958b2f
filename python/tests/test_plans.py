"""A plan feeds the next call: what search and read_daf give goes to
check, products, signal and analyze as it is, and they give what the
commands give for the .daf that holds the same plan; keywords win over a
plan's settings as options win over a file's record, with a warning for
the note the command writes."""
import ast
import re
import warnings

import numpy as np
import pytest

import tonebins
from conftest import SOURCE, PlanRun, run_plan, write_float_wav

# A record whose every setting differs from the commands' defaults.
RECORD = "rate=44100 points=4096 harmonics=4 odd-harmonics=0 start=2 im=4 mixing=pairs three-tone=yes fold=yes guard=1"
SETTINGS = {"rate": 44100.0, "points": 4096, "harmonics": 4, "odd_harmonics": 0, "start": 2, "im": 4,
            "mixing": "pairs", "three_tone": True, "fold": True, "guard": 1}
CENTRED = [bin * 44100 / 4096 for bin in (13, 59, 211, 630)]


def write_plan(path, tones=CENTRED, record=RECORD, title="a plan"):
    path.write_text(f"{title} [tonebins-plan: {record}]\n" + "".join(repr(t) + "\n" for t in tones))
    return str(path)


def keyword_words(note):
    """A command's note on an option that differs from a file's record, in
    the keywords' words: "set.daf: --odd-harmonics 3 differs from the
    file's 0" is "odd_harmonics 3 differs from the plan's 0"."""
    option, rest = re.fullmatch(r".*?: --([a-z-]+) (.*)", note).groups()
    return option.replace("-", "_") + " " + rest.replace("the file's", "the plan's")


def test_a_searched_set_is_checked_as_the_command_checks_the_file_it_writes(tmp_path):
    request = {"tones": 8, "low": 100.0, "high": 8000.0, "guard": 1, "im": 4, "mixing": "pairs", "fold": True,
               "rate": 44100.0, "points": 32768}
    daf = tmp_path / "searched.daf"
    run_plan("search", "--tones", 8, "--low", 100, "--high", 8000, "--guard", 1, "--im", 4, "--mixing", "pairs",
             "--fold", "--rate", 44100, "--points", 32768, "-o", daf)
    plan = tonebins.search(**request)
    read = tonebins.read_daf(str(daf))
    assert read["tones"] == [tone["frequency_hz"] for tone in plan["tones"]]
    for command, call in (("check", tonebins.check), ("products", tonebins.products)):
        expected = run_plan(command, "--format", "json", daf)
        assert call(plan) == expected
        assert call(read) == expected
    # A result's settings as the JSON names them, read_daf's as the
    # keywords do, and the keywords themselves: one plan.
    spelt_as_keywords = tonebins.check({"tones": read["tones"], "settings": read["settings"], "title": read["title"]})
    assert spelt_as_keywords == tonebins.check(read["tones"], title=read["title"], **read["settings"])
    assert spelt_as_keywords == tonebins.check(plan)


@pytest.mark.parametrize("keywords, options", [
    ({"points": 16384}, ["--points", 16384]),
    ({"guard": 1, "im": 3}, ["--guard", 1, "--im", 3]),      # the record's guard: no note for it
    ({"mixing": "all", "fold": False, "rate": 48000.0}, ["--mixing", "all", "--rate", 48000]),
    ({"odd_harmonics": 3, "three_tone": True}, ["--odd-harmonics", 3, "--three-tone"]),
])
def test_keywords_win_over_the_plan_as_options_over_the_record(keywords, options, tmp_path):
    # --fold is a flag, which the command cannot turn off; fold=False can.
    daf = write_plan(tmp_path / "set.daf", tones=[1000.0, 2500.0])
    plan = tonebins.read_daf(daf)
    run = PlanRun("check", "--format", "json", *options, daf)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = tonebins.check(plan, **keywords)
    said = [str(w.message) for w in caught if w.category is UserWarning]
    if "fold" in keywords:
        assert said[-1] == "fold off differs from the plan's on"
        said = said[:-1]
        assert result == tonebins.check(plan["tones"], title="a plan", **{**SETTINGS, **keywords})
    else:
        assert result == run.report
    assert said == [keyword_words(note) for note in run.notes]
    assert all(w.filename == __file__ for w in caught)  # the warning points at the caller's line


def test_none_leaves_a_setting_to_the_plan_and_a_warning_can_stop_the_call(tmp_path):
    plan = tonebins.read_daf(write_plan(tmp_path / "set.daf", tones=[1000.0, 2500.0]))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tonebins.check(plan, points=None, rate=None, title=None) == tonebins.check(plan)
        with pytest.raises(UserWarning, match=r"^points 16384 differs from the plan's 4096$"):
            tonebins.check(plan, points=16384)


def test_every_result_that_lists_tones_is_a_plan(tmp_path):
    # Each gives its tones as a list, with its settings and title, and is
    # checked as the plan it came of.
    plan = tonebins.read_daf(write_plan(tmp_path / "set.daf"))
    checked = tonebins.check(plan)
    signal = tonebins.signal(plan, phases="schroeder")
    analysis = tonebins.analyze(np.tile(signal["samples"], 3), signal)
    for result in (plan, checked, signal, analysis):
        assert isinstance(result["tones"], list) and len(result["tones"]) == len(CENTRED)
        assert tonebins.check(result) == checked


def without_the_file(report):
    report = {k: v for k, v in report.items() if k not in ("average", "spectrum_dbfs", "frequencies_hz",
                                                             "noise_power", "component_arrays")}
    report["recording"] = {k: v for k, v in report["recording"].items() if k not in ("file", "format")}
    return report


def test_a_plan_makes_its_signal_and_reads_its_recording_as_the_commands_do(tmp_path):
    daf = write_plan(tmp_path / "set.daf")
    plan = tonebins.read_daf(daf)
    # The signal: the plan's rate, FFT length, tones and title; its
    # settings the record's, as the command reports them.
    signal = tonebins.signal(plan, phases="zero")
    run = PlanRun("signal", daf, "--phases", "zero", "--bits", "32f", "--periods", 1, "--format", "json", "-o",
                  tmp_path / "set.wav")
    assert run.status == 0, run.error
    for name in ("title", "settings", "tones", "crest_factor", "peak_dbfs"):
        assert signal[name] == run.report[name], name
    bare = tonebins.signal(CENTRED, 4096, 44100.0, phases="zero")
    assert np.array_equal(signal["samples"], bare["samples"])
    # A result's tones alone are tones too.
    assert np.array_equal(tonebins.signal(signal["tones"], 4096, 44100.0, phases="zero")["samples"],
                          bare["samples"])

    # Its recording through a device, read against the plan as the
    # command reads the file against the .daf.
    x = np.tile(signal["samples"], 5)
    samples = write_float_wav(tmp_path / "device.wav", 0.5 * x + 0.01 * x**2 + 0.005 * x**3, 44100)
    expected = without_the_file(run_plan("analyze", "--format", "json", tmp_path / "device.wav", daf))
    assert without_the_file(tonebins.analyze(samples, plan)) == expected
    # The signal's result is a plan as well: the same settings and title.
    assert without_the_file(tonebins.analyze(samples, signal)) == expected
    assert without_the_file(tonebins.analyze(samples, CENTRED, 4096, 44100.0, title="a plan",
                                             **{k: v for k, v in SETTINGS.items()
                                                if k not in ("rate", "points")})) == expected


def guide_table(heading):
    """The rows of the table in docs/python.md whose heading row begins so,
    each a list of its cells, each cell the names in its code spans, or
    its words where it has none."""
    lines = (SOURCE / "docs" / "python.md").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(heading))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = line.strip().strip("|").split("|")
        rows.append([re.findall(r"`([^`]+)`", cell) or re.findall(r"[a-z_]+", cell) for cell in cells])
    return rows


def test_the_guides_table_of_names_is_the_modules_and_the_commands(tmp_path):
    rows = [row for row in guide_table("| option | keyword |") if row[0] and row[0][0].startswith("--")]
    options, keywords, fields, records = ([row[i][0] for row in rows] for i in range(4))
    help_text = run_plan("check", "--help")
    assert all(re.search(r"\s" + re.escape(option) + r"\s", help_text) for option in options)
    # The keywords, in order, are read_daf's settings; the fields, with the
    # bin width, a result's.
    tones = [1000.0, 2500.0]
    assert keywords == list(tonebins.read_daf(write_plan(tmp_path / "any.daf", tones, "rate=48000"))["settings"])
    assert fields == [f for f in tonebins.check(tones)["settings"] if f != "bin_width_hz"]
    # A record written with the table's names reads as the same settings
    # by the command, by read_daf, and given as the JSON names them or as
    # keywords.
    values = {"rate": 44100.0, "points": 65536, "harmonics": 4, "odd_harmonics": 7, "start": 3, "im": 2,
              "mixing": "pairs", "three_tone": True, "fold": True, "guard": 2}
    written = {k: ("yes" if v else "no") if isinstance(v, bool) else v for k, v in values.items()}
    daf = write_plan(tmp_path / "named.daf", tones, " ".join(f"{r}={written[k]}" for r, k in zip(records, keywords)))
    expected = run_plan("check", "--format", "json", daf)["settings"]
    assert tonebins.check(tonebins.read_daf(daf))["settings"] == expected
    assert tonebins.check({"tones": tones, "settings": dict(zip(fields, values.values()))})["settings"] == expected
    assert tonebins.check(tones, **values)["settings"] == expected
    assert expected == {**{f: values[k] for f, k in zip(fields, keywords)}, "bin_width_hz": 44100 / 65536}


def test_the_guides_table_of_the_calls_own_keywords_is_theirs():
    # Each option is in its command's help, each keyword in its call's
    # signatures in the stub.
    stub = ast.parse((SOURCE / "python" / "tonebins.pyi").read_text())
    taken = {}
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            taken.setdefault(node.name, set()).update(a.arg for a in node.args.args + node.args.kwonlyargs)
    helps = {call: run_plan(call, "--help") for call in ("check", "products", "search", "signal", "analyze")}
    rows = guide_table("| call | option |")
    assert len(rows) > 15
    for calls, options, keywords, *_ in rows:
        for call in calls:
            for option in (o for o in options if o.startswith("-")):
                assert re.search(r"\s" + re.escape(option) + r"\W", helps[call]), (call, option)
            for keyword in keywords:
                assert keyword in taken[call], (call, keyword)
