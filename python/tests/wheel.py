"""The pip paths from a clean copy of the source tree, offline.

usage: wheel.py MODE SOURCE WORK VERSION

MODE
  pip-wheel    python -m pip wheel --no-build-isolation --no-deps .
  build        python -m build --no-isolation --wheel
  sdist        python -m build --no-isolation: the sdist, then the wheel
               built from the sdist alone (MANIFEST.in holds what CMake reads)
  pip-install  .venv/bin/pip install --no-build-isolation .  (the README's form)

The source tree's files (git's tracked and untracked-but-not-ignored files,
so never a build tree) are copied to WORK/src, as a fresh clone would hold
them. pip-wheel, build and sdist then check the wheel's name and contents (the
extension, every .py and .pyi of python/xelomisc, py.typed and the two
shared libraries, every RUNPATH relative) and install it into a fresh
python -m venv --system-site-packages. The copy is then deleted, and the
venv's interpreter, started outside it without PYTHONPATH or
LD_LIBRARY_PATH, imports xelomisc from the venv and fills (smoke.py), and
runs python/examples/typed.py (readme.py without dask).
pip-wheel also runs mypy through the venv, which must find the installed
package typed.

No index is ever asked (--no-index, no pip configuration): numpy comes from
the system's site-packages. Every step has a time limit. Exit status 77: a
tool this mode needs is missing (ctest skips).
"""

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

SKIP = 77
STEP_SECONDS = 240
HERE = Path(__file__).resolve().parent


def run(cmd, env, cwd=None, capture=False):
    print("+", " ".join(str(c) for c in cmd), flush=True)
    try:
        p = subprocess.run([str(c) for c in cmd], env=env, cwd=cwd,
                           timeout=STEP_SECONDS, text=True,
                           stdout=subprocess.PIPE if capture else None)
    except subprocess.TimeoutExpired:
        sys.exit(f"timed out after {STEP_SECONDS} s: {cmd[0]} ...")
    if p.returncode != 0:
        sys.exit(f"failed with exit status {p.returncode}")
    return p.stdout


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PIP_")
           and k not in ("PYTHONPATH", "PYTHONHOME", "LD_LIBRARY_PATH",
                         "VIRTUAL_ENV", "MYPYPATH")}
    env.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONNOUSERSITE="1")
    # ctest runs these beside other tests.
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    return env


def source_files(source):
    if shutil.which("git") and (source / ".git").exists():
        out = subprocess.run(
            ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
             "--exclude-standard"], check=True, stdout=subprocess.PIPE).stdout
        return [Path(f.decode()) for f in out.split(b"\0") if f]
    # Not a git checkout (an unpacked archive): everything but build output.
    skip = {".git", "build", "dist", ".venv"}
    return [p.relative_to(source) for p in source.rglob("*")
            if p.is_file() and not skip & set(p.relative_to(source).parts[:1])
            and not any(part.endswith(".egg-info") for part in p.parts)]


def copy_tree(source, dest):
    for rel in source_files(source):
        src = source / rel
        if not src.is_file():  # deleted, not yet committed
            continue
        (dest / rel).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, dest / rel)


def check_wheel(dist, version, source):
    wheels = sorted(dist.glob("*.whl"))
    if len(wheels) != 1:
        sys.exit(f"expected one wheel in {dist}, found {[w.name for w in wheels]}")
    wheel = wheels[0]
    if not wheel.name.startswith(f"xelomisc-{version}-"):
        sys.exit(f"the wheel is {wheel.name}, not xelomisc-{version}-*.whl")
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        # Every module and stub of the package's sources, and the marker.
        expected = {f"xelomisc/{p.name}" for p in (source / "python" / "xelomisc").iterdir()
                    if p.suffix in (".py", ".pyi") or p.name == "py.typed"}
        prefixes = ("xelomisc/_core.", "xelomisc/libxelomisc_x64_54.so",
                    "xelomisc/libxelomath1_x64_54.so")
        missing = sorted(expected - names) + [
            p + "*" for p in prefixes
            if not any(n.startswith(p) and n.endswith((".so", ".so.5.4"))
                       for n in names)]
        if missing:
            sys.exit(f"{wheel.name} lacks {missing}; it holds {sorted(names)}")
        stray = [n for n in names if not n.startswith(("xelomisc/", "xelomisc-"))]
        if stray:
            sys.exit(f"{wheel.name} holds files outside the package: {stray}")
        readelf = shutil.which("readelf")
        if readelf:
            tmp = dist / "elf"
            for n in names:
                if ".so" not in n:
                    continue
                f = Path(z.extract(n, tmp))
                dyn = subprocess.run([readelf, "-d", str(f)], check=True, text=True,
                                     stdout=subprocess.PIPE).stdout
                for line in dyn.splitlines():
                    if "RUNPATH" in line or "RPATH" in line:
                        path = line.split("[", 1)[1].rstrip("]")
                        if any(not p.startswith("$ORIGIN") for p in path.split(":")):
                            sys.exit(f"{n} has the RUNPATH {path}: the wheel "
                                     "would load libraries from outside itself")
            shutil.rmtree(tmp)
    print("wheel:", wheel.name, "holds", len(names), "files", flush=True)
    return wheel


def has_module(py, name):
    return subprocess.run([py, "-c", f"import {name}"], capture_output=True).returncode == 0


def main():
    mode, source, work, version = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    py = sys.executable
    for mod in ["venv", "pip"] + (["build"] if mode in ("build", "sdist") else []):
        if not has_module(py, mod):
            print(f"python module {mod} not found for {py}: skipped (Debian: "
                  f"python3-{'venv' if mod == 'venv' else mod})")
            return SKIP
    env = clean_env()
    if work.exists():
        shutil.rmtree(work)
    src, dist, venv = work / "src", work / "dist", work / "venv"
    copy_tree(source, src)

    run([py, "-m", "venv", "--system-site-packages", venv], env)
    vpy = venv / "bin" / "python"
    if mode == "pip-wheel":
        run([py, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
             "--no-index", "-w", dist, "."], env, cwd=src)
    elif mode == "build":
        run([py, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, "."],
            env, cwd=src)
    elif mode == "sdist":
        run([py, "-m", "build", "--no-isolation", "--outdir", dist, "."], env, cwd=src)
        sdists = list(dist.glob(f"xelomisc-{version}.tar.gz"))
        if len(sdists) != 1:
            sys.exit(f"no xelomisc-{version}.tar.gz in {dist}")
    if mode in ("pip-wheel", "build", "sdist"):
        wheel = check_wheel(dist, version, source)
        run([vpy, "-m", "pip", "install", "--no-index", "--no-deps", wheel], env)
    elif mode == "pip-install":
        run([venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index", "."],
            env, cwd=src)
    else:
        sys.exit(f"unknown mode {mode}")

    # The build tree and the copy gone, the venv alone must do.
    shutil.rmtree(src)
    site = run([vpy, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
               env, capture=True).strip()
    run([vpy, HERE / "smoke.py", Path(site) / "xelomisc"], env, cwd=work)
    # Every module, xelomisc.dask too, through the typed tour of the API.
    examples = HERE.parent / "examples"
    tour = "typed.py" if has_module(vpy, "dask.array") else "readme.py"
    run([vpy, examples / tour], env, cwd=work)
    if mode == "pip-wheel" and has_module(py, "mypy"):
        # PEP 561: the installed package's own stubs and annotations, with
        # pyproject.toml's setting for dask alone (no path to the sources).
        ini = work / "mypy.ini"
        ini.write_text("[mypy]\nstrict = True\n\n[mypy-dask,dask.*]\nfollow_imports = skip\n")
        run([py, "-m", "mypy", "--config-file", ini, "--no-incremental",
             "--python-executable", vpy, HERE.parent / "examples"], env, cwd=work)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
