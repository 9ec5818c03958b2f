"""check, products and read_daf against tonebins-plan: the same tone sets
and settings give the command's JSON, field for field and value for
value; refused sets are refused in the command's words."""
import math
import os
from pathlib import Path

import pytest

import tonebins
from conftest import EXAMPLES, PlanRun, assert_as_command, plan_error, run_plan, write_daf

EXAMPLE_SETS = sorted(str(p) for p in EXAMPLES.glob("*.daf"))

# Settings as keywords, and as the command's options.
SETTINGS = [
    {},
    {"guard": 1, "mixing": "all"},
    {"three_tone": True, "fold": True, "guard": 3},
    {"odd_harmonics": 9, "start": 3, "im": 5, "rate": 44100.0},
    {"points": 65536, "harmonics": 0, "im": 7},
    {"points": 256, "fold": True, "mixing": "all", "im": 4},
]


def options_of(keywords):
    options = []
    for name, value in keywords.items():
        option = "--" + name.replace("_", "-")
        if value is True:
            options.append(option)
        else:
            options += [option, value]
    return options


def planned(daf, keywords):
    """The set as read_daf reads it, with the keywords over its record."""
    plan = tonebins.read_daf(daf)
    return plan["tones"], {"title": plan["title"], **plan["settings"], **keywords}


@pytest.mark.parametrize("daf", EXAMPLE_SETS)
@pytest.mark.parametrize("keywords", SETTINGS)
def test_check_gives_the_commands_json(daf, keywords):
    # Where the command refuses a set (a tone in bin 0 at 256 points, too
    # many products of all 50 tones), the call refuses it alike.
    tones, all_keywords = planned(daf, keywords)
    assert_as_command(lambda: tonebins.check(tones, **all_keywords),
                      ["check", "--format", "json", *options_of(keywords), daf], daf)


def test_check_lists_as_many_hits_as_asked():
    daf = str(EXAMPLES / "multitone.daf")
    tones, keywords = planned(daf, {"im": 5})
    expected = run_plan("check", "--format", "json", "--im", 5, "--max-hits", 2, daf)
    result = tonebins.check(tones, max_hits=2, **keywords)
    assert result == expected
    assert any(tone["hits_left_out"] > 0 for tone in result["tones"])


@pytest.mark.parametrize("keywords, options", [
    ({}, []),
    ({"order": 3}, ["--order", 3]),
    ({"max_order": 2, "from_hz": 100.0, "to_hz": 5000.0}, ["--max-order", 2, "--from", 100, "--to", 5000]),
    ({"near": 1, "guard": 40}, ["--near", 2, "--guard", 40]),
    ({"max_rows": 7, "mixing": "all", "im": 4}, ["--max-rows", 7, "--mixing", "all", "--im", 4]),
])
@pytest.mark.parametrize("example", ["pair", "din", "multitone"])
def test_products_gives_the_commands_json(example, keywords, options):
    daf = str(EXAMPLES / f"{example}.daf")
    tones, all_keywords = planned(daf, keywords)
    assert_as_command(lambda: tonebins.products(tones, **all_keywords),
                      ["products", "--format", "json", *options, daf], daf)


def test_a_sets_record_and_its_odd_lines_read_as_the_command_reads_them(tmp_path):
    daf = tmp_path / "noted.daf"
    daf.write_text("noted [tonebins-plan: rate=44100 points=65536 guard=2 mixing=all im=4]\n"
                   "1000\n1k\n\n2500 Hz\n")
    plan = tonebins.read_daf(str(tmp_path / "noted"))
    assert plan["name"] == str(daf)
    assert plan["title"] == "noted"
    assert plan["tones"] == [1000.0, 1.0, 1.0, 2500.0]
    assert plan["settings"] == {"rate": 44100.0, "points": 65536, "harmonics": 5, "odd_harmonics": 0,
                                "start": 2, "im": 4, "mixing": "all", "three_tone": False, "fold": False,
                                "guard": 2}
    # The command says the same of the lines, and takes the same record.
    run = PlanRun("check", "--format", "json", daf)
    assert plan["notes"] == run.notes
    assert tonebins.check([1000.0, 2500.0], **plan["settings"])["settings"] == run.report["settings"]


@pytest.mark.parametrize("lines", [
    ["1000", "1e400"],          # infinite
    ["1000", "30000"],          # beyond the last bin
    ["1000", "1"],              # in bin 0
    [],                         # no tones
])
def test_tones_are_refused_in_the_commands_words(lines, tmp_path):
    daf = tmp_path / "refused.daf"
    daf.write_text("refused\n" + "".join(line + "\n" for line in lines))
    tones = tonebins.read_daf(str(daf))["tones"]
    # The command names the file and the line; the call names its keyword.
    for command, call in (("check", tonebins.check), ("products", tonebins.products)):
        assert_as_command(lambda: call(tones), [command, daf], str(daf))


def test_a_census_too_large_is_refused_in_the_commands_words():
    daf = str(EXAMPLES / "multitone.daf")
    words = plan_error("check", "--mixing", "all", "--im", 7, daf)
    with pytest.raises(ValueError) as refused:
        tonebins.check(tonebins.read_daf(daf)["tones"], mixing="all", im=7)
    assert str(refused.value) == words.replace(daf, "tones")


def test_a_nan_tone_is_not_a_finite_frequency():
    with pytest.raises(ValueError, match=r"^tones: F2 is not a finite frequency \(nan Hz\)$"):
        tonebins.check([1000.0, math.nan])


def test_a_path_may_be_bytes_or_path_like(tmp_path):
    # As open() takes it: a str, bytes of any value (here no UTF-8), or an
    # os.PathLike; the name comes back as os.fsdecode gives it, to open
    # again.
    name = os.fsencode(str(tmp_path)) + b"/\xff set.daf"
    with open(name, "w") as daf:
        daf.write("T\n1000\n")
    for path in (name, Path(os.fsdecode(name)), os.fsdecode(name)):
        plan = tonebins.read_daf(path)
        assert plan["tones"] == [1000.0]
        assert plan["name"] == os.fsdecode(name)


def test_files_that_cannot_be_read_raise_oserror(tmp_path):
    with pytest.raises(FileNotFoundError, match="missing.daf: cannot open: No such file or directory"):
        tonebins.read_daf(str(tmp_path / "missing"))
    with pytest.raises(IsADirectoryError):
        tonebins.read_daf(str(tmp_path))
    too_many = write_daf(tmp_path / "many.daf", [100 * (i + 1) for i in range(51)])
    with pytest.raises(ValueError, match=r"many.daf: line 52: more than 50 frequencies"):
        tonebins.read_daf(too_many)
