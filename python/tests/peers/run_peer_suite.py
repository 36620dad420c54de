#!/usr/bin/python3
"""Runs a peer's own histogram tests against xelomisc.

    run_peer_suite.py numpy|dask|fast_histogram

The peer's installed test module is copied into a temporary directory at
test time, with the peer's histogram functions pointed at their xelomisc
counterparts (shim.py); the installed file stays untouched. The run passes
when the tests that fail are exactly the ones listed in EXPECTED below,
each with its reason, and each listed in docs/python.md. Exits 77 (a skip
for ctest) when the peer is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "..", "..", "..", "docs", "python.md")

# Each test that still fails, with the kind of difference behind it.
EXPECTED = {
    "numpy": {
        "TestHistogram::test_exotic_weights": "complex and Decimal weights",
        "TestHistogram::test_some_nan_values":
            "NaN counted on its own rather than raising",
        "TestHistogram::test_object_array_of_0d":
            "+-inf counted below or above rather than raising, as NaN is counted",
        "TestHistogram::test_precision":
            "edges in float64, not in the values' float16 (or float32) dtype",
    },
    "dask": {},
    "fast_histogram": {
        "test_2d_compare_with_numpy[values0-5-0.0-1.0-5-0.0-1.0-False-<f8]":
            "fast-histogram's 2-D function",
        "test_nd_arrays": "fast-histogram's 2-D and N-D functions (its 1-D part passes)",
        "test_list": "fast-histogram's N-D function (its 1-D part passes)",
        "test_histogramdd_interface": "fast-histogram's N-D function",
        "test_non_contiguous": "fast-histogram's 2-D and N-D functions (its 1-D part passes)",
        "test_array_bins": "fast-histogram's 2-D function (its 1-D part passes)",
        "test_mixed_strides": "fast-histogram's 2-D and N-D functions (its 1-D part passes)",
    },
}


def numpy_suite():
    import numpy
    path = os.path.join(os.path.dirname(numpy.__file__), "lib", "tests",
                        "test_histograms.py")
    text = open(path).read()
    text = text.replace(
        "from numpy.lib.histograms import histogram, histogramdd, histogram_bin_edges",
        "from numpy.lib.histograms import histogramdd\n"
        "from shim import histogram, histogram_bin_edges")
    text = re.sub(r"\bnp\.histogram\(", "shim.histogram(", text)
    text = re.sub(r"\bnp\.histogram_bin_edges\(", "shim.histogram_bin_edges(", text)
    # test_big_arrays is numpy's own histogramdd on 2.4 GB (it asks for
    # 10 GB free): nothing of this package, and the one test that would
    # make the suite slow and memory-bound.
    return path, "import shim\n" + text, ["-k", "not test_big_arrays"]


def dask_suite():
    import dask.array
    path = os.path.join(os.path.dirname(dask.array.__file__), "tests", "test_routines.py")
    text = open(path).read()
    text = re.sub(r"\bda\.histogram\(", "shim.da_histogram(", text)
    return path, "import shim\n" + text, ["-k", "histogram and not histogram2d and not histogramdd"]


def fast_histogram_suite():
    import fast_histogram
    path = os.path.join(os.path.dirname(fast_histogram.__file__), "tests", "test_histogram.py")
    text = open(path).read()
    text = text.replace("from ..histogram import histogram1d, histogram2d, histogramdd",
                        "from shim import histogram1d, histogram2d, histogramdd")
    return path, text, []


SUITES = {"numpy": numpy_suite, "dask": dask_suite, "fast_histogram": fast_histogram_suite}
PEER_MODULE = {"numpy": "numpy", "dask": "dask.array", "fast_histogram": "fast_histogram"}


def main():
    name = sys.argv[1]
    try:
        __import__(PEER_MODULE[name])
        source, text, extra = SUITES[name]()
    except ImportError as e:
        print(f"SKIP: {name} is not installed ({e}); its tests are not run")
        return 77
    if not os.path.exists(source):
        print(f"SKIP: {source} is not there; {name}'s tests are not run")
        return 77
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(HERE, "shim.py"), d)
        with open(os.path.join(d, "test_peer.py"), "w") as f:
            f.write(text)
        with open(os.path.join(d, "conftest.py"), "w") as f:
            f.write("from hypothesis import settings\n"
                    "settings.register_profile('peer', derandomize=True, deadline=None,"
                    " database=None)\nsettings.load_profile('peer')\n")
        report = os.path.join(d, "report.txt")
        cmd = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
               "-rfE", "--tb=line", "-o", "addopts=", "test_peer.py"] + extra
        proc = subprocess.run(cmd, cwd=d, capture_output=True, text=True)
        out = proc.stdout + proc.stderr
    failed = set(re.findall(r"^(?:FAILED|ERROR) test_peer\.py::(\S+)", out, re.M))
    summary = [l for l in out.splitlines() if re.search(r"\d+ (passed|failed)", l)]
    print(f"{name}: the tests of {source}, run against xelomisc")
    print(summary[-1] if summary else out[-3000:])
    expected = EXPECTED[name]
    ok = True
    for t in sorted(failed - set(expected)):
        print(f"UNEXPECTED FAILURE: {t}")
        ok = False
    for t in sorted(set(expected) - failed):
        print(f"NOW PASSES (take it off the list): {t}")
        ok = False
    docs = open(DOCS).read() if os.path.exists(DOCS) else ""
    for t in sorted(expected):
        if t.split("[")[0] not in docs:
            print(f"NOT IN docs/python.md: {t}")
            ok = False
    if proc.returncode not in (0, 1) or (not failed and proc.returncode != 0):
        print(out[-3000:])
        ok = False
    if not ok:
        print(out[-6000:])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
