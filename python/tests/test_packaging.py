"""Installing the package the Debian way: a venv over the system's packages, pip offline."""
import os
import shutil
import subprocess
from pathlib import Path

import q7700
from q7700 import capi
from q7700.testing import simulator
from support.header import defines

PYTHON_DIR = Path(__file__).resolve().parents[1]
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, whose pytest, setuptools and wheel the venv sees

INNER_TEST = """
import q7700

def test_installed(q7700_mm):
    assert q7700.__file__.startswith({venv!r})
    assert q7700.Relay7785(q7700_mm, 7).outputs() == 0
"""

METADATA = """
import importlib.metadata, importlib.resources
meta = importlib.metadata.metadata("q7700")
print(meta["Version"], meta["License"] is not None, importlib.resources.files("q7700").joinpath("py.typed").is_file())
"""

NO_LIBRARY = """
import q7700
try:
    q7700.Driver()
except OSError as e:
    print(e)
"""


def test_the_version_is_the_headers():
    header = defines()
    version = f"{header['Q77_VERSION_MAJOR']}.{header['Q77_VERSION_MINOR']}.{header['Q77_VERSION_PATCH']}"
    assert q7700.__version__ == version == q7700.Driver.version()


def test_pip_installs_offline_into_a_venv_and_the_plugin_loads_by_its_entry_point(tmp_path):
    source = tmp_path / "src"  # pip builds in the folder it is given: not in the tree
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    venv = tmp_path / "venv"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "Q7700_LIBRARY", "Q7700_SIM")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run([SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", str(venv)], check=True, env=env)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--no-build-isolation", str(source)],
                         capture_output=True, text=True, env=env, timeout=240)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    python = str(venv / "bin" / "python")
    work = tmp_path / "work"  # outside the tree, and no -p: only the entry point brings the fixtures
    work.mkdir()

    meta = subprocess.run([python, "-c", METADATA], cwd=work, capture_output=True, text=True, env=env, timeout=60)
    assert meta.stdout.split() == [q7700.__version__, "True", "True"], meta.stderr

    # Nothing says where the library is: the error says what to set.
    if subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True).stdout.count("libq7700.so.2") == 0:
        bare = subprocess.run([python, "-c", NO_LIBRARY], cwd=work, capture_output=True, text=True, env=env,
                              timeout=60)
        assert "set Q7700_LIBRARY" in bare.stdout, bare.stdout + bare.stderr

    env.update(Q7700_LIBRARY=capi.library_path(), Q7700_SIM=simulator._locate.simulator_program())
    (work / "test_installed.py").write_text(INNER_TEST.format(venv=str(venv)))
    run = subprocess.run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider"], cwd=work,
                         capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "1 passed" in run.stdout
