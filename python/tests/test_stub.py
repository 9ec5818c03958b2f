"""The type stub, the docstrings and the calls agree: each call's
docstring opens with the signatures the stub gives, one line for each of
its overloads, and each call given every default a signature names gives
what it gives with none of them: of bare frequencies, the commands'
defaults; of a plan, None for each setting, which leaves it the plan's."""
import ast
from pathlib import Path

import numpy as np
import pytest

import tonebins

STUB = ast.parse((Path(__file__).resolve().parents[1] / "tonebins.pyi").read_text())
CALLS = {}  # each call's signatures, its overloads in the stub's order
for node in STUB.body:
    if isinstance(node, ast.FunctionDef):
        CALLS.setdefault(node.name, []).append(node)
CENTRED = [341 * 48000 / 16384, 1013 * 48000 / 16384]
# A plan whose every setting differs from the commands' defaults, so that a
# default of a plan's signature that is not None changes what a call gives.
PLAN = {"title": "a plan", "tones": [37 * 44100 / 4096, 101 * 44100 / 4096],
        "settings": {"rate_hz": 44100.0, "points": 4096, "bin_width_hz": 44100 / 4096, "harmonics": 4,
                     "odd_harmonics": 7, "start": 3, "im": 4, "mixing": "pairs", "three_tone": True, "fold": True,
                     "guard": 1}}
# The arguments each signature requires, one list for each overload.
REQUIRED = {
    "bins": [[[1000.0, 1100.0]]],
    "check": [[[1000.0, 1100.0]], [PLAN]],
    "products": [[[1000.0, 1100.0]], [PLAN]],
    "search": [[]],
    "signal": [[CENTRED, 16384, 48000.0], [PLAN]],
    "analyze": [[np.tile(tonebins.signal(CENTRED, 16384, 48000.0, phases="zero")["samples"], 3), CENTRED, 16384,
                 48000.0],
                [np.tile(tonebins.signal(PLAN, phases="zero")["samples"], 3), PLAN]],
    "read_daf": [[str(Path(__file__).resolve().parents[2] / "examples" / "pair.daf")]],
}
FORMS = [(name, form) for name in sorted(REQUIRED) for form in range(len(REQUIRED[name]))]
# Given to both runs of a call, in place of a default: the default search,
# 31 tones with products of all tones, can meet its time limit under the
# sanitizers, and a search cut short may not end where an uncut one does.
OVERRIDES = {"search": {"tones": 8}}


def positional_defaults(node):
    """The arguments that may come by place and have defaults, with them."""
    args = node.args
    return list(zip(args.args[len(args.args) - len(args.defaults):], args.defaults))


def signature(node):
    """The signature as the docstrings write it: names and defaults."""
    args = node.args
    with_default = dict((a.arg, d) for a, d in positional_defaults(node))
    positional = [f"{a.arg}={ast.unparse(with_default[a.arg])}" if a.arg in with_default else a.arg
                  for a in args.args]
    keywords = [f"{a.arg}={ast.unparse(d)}" for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return f"{node.name}({', '.join(positional + (['*'] if keywords else []) + keywords)})"


def test_the_stub_holds_every_call():
    public = {name for name in dir(tonebins) if not name.startswith("_")}
    assert set(CALLS) == public == set(REQUIRED)
    assert all(len(CALLS[name]) == len(REQUIRED[name]) for name in CALLS)


@pytest.mark.parametrize("name", sorted(REQUIRED))
def test_each_docstring_opens_with_the_stubs_signatures(name):
    # One line for each signature, then a blank line: no signature more.
    lines = getattr(tonebins, name).__doc__.splitlines()
    assert lines[:len(CALLS[name]) + 1] == [signature(node) for node in CALLS[name]] + [""]


@pytest.mark.parametrize("name, form", FORMS)
def test_the_stubs_defaults_are_the_calls(name, form):
    node = CALLS[name][form]
    defaults = {a.arg: ast.literal_eval(d)
                for a, d in positional_defaults(node) + list(zip(node.args.kwonlyargs, node.args.kw_defaults))}
    overrides = OVERRIDES.get(name, {})
    call = getattr(tonebins, name)
    required = REQUIRED[name][form]
    alone, given = call(*required, **overrides), call(*required, **{**defaults, **overrides})
    assert given.keys() == alone.keys()
    for key in alone:
        if isinstance(alone[key], np.ndarray):
            assert np.array_equal(given[key], alone[key]), key
        elif isinstance(alone[key], dict) and all(isinstance(a, np.ndarray) for a in alone[key].values()):
            # Arrays side by side (analyze's component_arrays), NaN where a
            # level is not defined.
            assert given[key].keys() == alone[key].keys(), key
            for name in alone[key]:
                assert np.array_equal(given[key][name], alone[key][name], equal_nan=True), (key, name)
        else:
            assert given[key] == alone[key], key


def test_settings_by_place_are_the_settings_by_keyword():
    tones = [1000.0, 1100.0, 2500.0]
    placed = tonebins.bins(tones, 44100.0, True, 7, 0, 3, 5, 1)
    named = tonebins.bins(tones, rate=44100.0, fundamentals=True, harmonics=7, start=3, im=5, threads=1,
                          odd_harmonics=0)
    assert placed["totals"] == named["totals"]
    assert np.array_equal(placed["im_counts"], named["im_counts"])
    placed = tonebins.signal(CENTRED, 16384, 48000.0, "random", 9, [1.0, 0.5])
    named = tonebins.signal(CENTRED, 16384, 48000.0, phases="random", seed=9, amplitudes=[1.0, 0.5])
    assert np.array_equal(placed["samples"], named["samples"])
