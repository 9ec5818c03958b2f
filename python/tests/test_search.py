"""search against tonebins-plan search: the same request gives the
command's JSON, on searches that run to their end (so that no time limit
cuts them short), from a band and from targets, clean or not."""
import threading

import pytest

import tonebins
from conftest import assert_as_command, write_daf


@pytest.mark.parametrize("keywords, options", [
    ({"tones": 10, "low": 100.0, "high": 10000.0, "guard": 1},
     ["--tones", 10, "--low", 100, "--high", 10000, "--guard", 1]),
    ({"tones": 6, "low": 50.0, "high": 15000.0, "im": 5, "mixing": "all", "seed": 7},
     ["--tones", 6, "--low", 50, "--high", 15000, "--im", 5, "--mixing", "all", "--seed", 7]),
    # No clean set within 1 %: found is False, with the set of fewest hits.
    ({"tones": 12, "low": 20.0, "high": 200.0, "max_deviation": 1.0, "guard": 2},
     ["--tones", 12, "--low", 20, "--high", 200, "--max-deviation", 1, "--guard", 2]),
    ({"tones": 8, "rate": 96000.0, "points": 65536, "high": 40000.0, "mixing": "pairs", "three_tone": True},
     ["--tones", 8, "--rate", 96000, "--points", 65536, "--high", 40000, "--mixing", "pairs", "--three-tone"]),
    ({"tones": 8, "low": 100.0, "high": 8000.0, "odd_bins": True, "unordered": True},
     ["--tones", 8, "--low", 100, "--high", 8000, "--odd-bins", "--unordered"]),
    # Beyond the bounds, the nearest clean set all the same; found False.
    ({"tones": 12, "low": 20.0, "high": 200.0, "max_deviation": 1.0, "guard": 2, "keep_best": True},
     ["--tones", 12, "--low", 20, "--high", 200, "--max-deviation", 1, "--guard", 2, "--keep-best"]),
])
def test_search_gives_the_commands_json(keywords, options):
    assert_as_command(lambda: tonebins.search(**keywords), ["search", "--format", "json", *options], "")


def test_search_near_targets_given_as_the_command_reads_them(tmp_path):
    targets = [440.0, 1000.0, 3150.0, 7000.0, 12500.0]
    daf = write_daf(tmp_path / "targets.daf", targets)
    result = tonebins.search(targets=targets, guard=1, im=5)
    assert_as_command(lambda: result, ["search", "--format", "json", "--targets", daf, "--guard", 1, "--im", 5],
                      daf)
    assert [tone["target_hz"] for tone in result["tones"]] == targets
    # Beyond the Nyquist frequency, in the command's words.
    assert_as_command(lambda: tonebins.search(targets=targets + [30000.0]),
                      ["search", "--targets", write_daf(tmp_path / "far.daf", targets + [30000.0])],
                      str(tmp_path / "far.daf"), "targets")


def test_searches_in_threads_give_what_they_give_alone():
    requests = [{"tones": 8, "low": 60.0 * (i + 1), "high": 12000.0, "guard": i % 3} for i in range(6)]
    alone = [tonebins.search(**request) for request in requests]
    together = [None] * len(requests)

    def run(i):
        together[i] = tonebins.search(**requests[i])

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(requests))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone


def test_a_finished_search_gives_the_same_set_on_any_threads():
    # Crowded, long enough for threads to share, and run to its end.
    request = {"tones": 31, "mixing": "pairs", "guard": 3, "time_limit": 600.0}
    alone = tonebins.search(**request, threads=1)
    assert alone["best_there_is"]
    for threads in (2, 0, None):
        assert tonebins.search(**request, threads=threads) == alone
