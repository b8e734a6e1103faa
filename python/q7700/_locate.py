"""Where the package finds the library, the simulator and the default rack.

Each is looked for in this order: an environment variable, the package's own
folder (for the library), the source tree's default build, then the system.
"""
from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

LIBRARY_NAME = "q7700.dll" if os.name == "nt" else "libq7700.so.2"
SIMULATOR_NAME = "q7700-sim"

_PACKAGE_DIR = Path(__file__).resolve().parent
# python/q7700/ in the source tree: the tree's root is two folders up.
_SOURCE_ROOT = _PACKAGE_DIR.parent.parent
_BUILD_DIR = _SOURCE_ROOT / "build" / "default"


def library_candidates() -> list[str]:
    """Paths or names to try with dlopen, first match wins."""
    found = []
    if os.environ.get("Q7700_LIBRARY"):
        found.append(os.environ["Q7700_LIBRARY"])
    for path in (_PACKAGE_DIR / LIBRARY_NAME, _BUILD_DIR / "lib" / LIBRARY_NAME):
        if path.is_file():
            found.append(str(path))
    found.append(LIBRARY_NAME)  # the dynamic loader's own search: ld.so.conf, LD_LIBRARY_PATH
    return found


def simulator_program() -> str | None:
    """The q7700-sim program to start, or None when there is none."""
    if os.environ.get("Q7700_SIM"):
        return os.environ["Q7700_SIM"]
    built = _BUILD_DIR / "bin" / SIMULATOR_NAME
    if built.is_file():
        return str(built)
    return shutil.which(SIMULATOR_NAME)


def default_rack(simulator: str | None = None) -> Path | None:
    """The rack file with one module of every model: $Q7700_RACK, the tree's, an install's, the simulator's own."""
    places = [Path(os.environ["Q7700_RACK"])] if os.environ.get("Q7700_RACK") else []
    places.append(_SOURCE_ROOT / "sim" / "racks" / "default.toml")
    if simulator:
        places.append(Path(simulator).resolve().parent.parent / "share" / "q7700" / "racks" / "default.toml")
    places.append(Path("/usr/share/q7700/racks/default.toml"))
    found = next((p for p in places if p.is_file()), None)
    return found or (_simulators_own_rack(simulator) if simulator else None)


def _simulators_own_rack(simulator: str) -> Path | None:
    """The rack q7700-sim serves when given none; its --help shows the path."""
    try:
        text = subprocess.run([simulator, "--help"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    match = re.search(r"--rack TEXT=(\S+)", text)
    return Path(match.group(1)) if match and Path(match.group(1)).is_file() else None
