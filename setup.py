"""The wheel's build: setuptools packs what CMake builds and installs.

CMake is the one description of the build (sources, flags, the libraries
the extension needs). build_ext here only configures this source tree in
its own build directory with XELO_PYTHON_WHEEL=ON and this interpreter,
builds the target xelomisc_core (with the two libraries it links) and
installs the component "python" into the wheel's tree. The version is read
from the CMake project.

CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPU count,
at most 8); XELO_CMAKE_ARGS adds configure arguments, split on blanks.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def _project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"project\(\s*xelomisc\s+VERSION\s+([0-9][0-9.]*)", text)
    if m is None:
        sys.exit("setup.py: no project(xelomisc VERSION ...) in CMakeLists.txt")
    return m.group(1)


class CMakeExtension(Extension):
    """An extension that CMake builds: setuptools sees no sources."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def run(self):
        if self.inplace or getattr(self, "editable_mode", False):
            sys.exit("setup.py: editable installs (pip install -e) and in-place "
                     "builds are not supported; for working on the package, "
                     "use the build tree: cmake --workflow --preset default, "
                     "then PYTHONPATH=build/default/python")
        super().run()

    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            sys.exit("setup.py: cmake (3.25 or newer) is not on PATH; it builds "
                     "the extension (Debian: cmake g++ python3-dev pybind11-dev)")
        build = Path(self.build_temp).resolve() / "cmake"
        # The package directory's parent: the prefix the component installs to.
        dest = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
            min(8, os.cpu_count() or 1))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DXELO_PYTHON_WHEEL=ON",
            "-DXELO_PYTHON_INSTALL_DIR=.",
            "-DXELO_BUILD_PYTHON=ON",
            "-DXELO_BUILD_TESTS=OFF",
            "-DXELO_BUILD_TOOLS=OFF",
            "-DXELO_BUILD_BENCH=OFF",
            "-DXELO_BUILD_EXAMPLES=OFF",
        ] + shlex.split(os.environ.get("XELO_CMAKE_ARGS", ""))
        self._run(configure)
        self._run(["cmake", "--build", str(build), "--target", "xelomisc_core",
                   "--parallel", jobs])
        self._run(["cmake", "--install", str(build), "--component", "python",
                   "--prefix", str(dest)])

    @staticmethod
    def _run(cmd):
        print("setup.py:", " ".join(shlex.quote(c) for c in cmd), flush=True)
        subprocess.run(cmd, check=True)


setup(
    version=_project_version(),
    # The whole package comes from CMake's install, the pure-Python modules
    # included; setuptools finds nothing to copy itself.
    packages=[],
    ext_modules=[CMakeExtension("xelomisc._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
