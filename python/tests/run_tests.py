"""Runs files of the Python module's tests under pytest, as CTest does.

Ends with status 77, which CTest counts as skipped, when pytest or NumPy
is missing; any other outcome is pytest's own.
"""
import sys

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print(f"skipped: the Python tests need pytest and NumPy ({missing}); "
          "on Debian: apt-get install python3-pytest python3-numpy")
    sys.exit(77)

# No cache folder in the source tree; -ra names every test skipped.
sys.exit(pytest.main(["-q", "-ra", "-p", "no:cacheprovider", *sys.argv[1:]]))
