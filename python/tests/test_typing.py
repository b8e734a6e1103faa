"""The package type-checks under Debian's mypy in strict mode, and its hints reach a user's code."""
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parents[1]

USER_CODE = """
import q7700
from q7700 import aio

def read(mm: q7700.Mm) -> int:
    relay = q7700.Relay7785(mm, 7)
    with mm.transaction() as t:
        pending: q7700.Pending[int] = relay.outputs(tx=t)
    temperatures: list[float] = q7700.Analog7741(mm, 0).inputs()
    return relay.outputs() + pending.value + len(temperatures)

async def read_async(mm: q7700.Mm) -> int:
    return await aio.AsyncMm(mm).interlocks()
"""

WRONG_USER_CODE = """
import q7700

def read(mm: q7700.Mm) -> str:
    return q7700.Relay7785(mm, 7).outputs()
"""


def mypy(tmp_path: Path, *targets: str) -> subprocess.CompletedProcess:
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode != 0:
        pytest.skip("Debian's mypy is not installed (python3-mypy)")
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
         *targets], cwd=PYTHON_DIR, capture_output=True, text=True, timeout=240)


def test_the_package_is_strict_clean_and_marked_typed(tmp_path):
    assert (PYTHON_DIR / "q7700" / "py.typed").is_file()
    run = mypy(tmp_path, "-p", "q7700")
    print(run.stdout)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Success: no issues found" in run.stdout


def test_user_code_sees_the_hints(tmp_path):
    good, wrong = tmp_path / "good.py", tmp_path / "wrong.py"
    good.write_text(textwrap.dedent(USER_CODE))
    wrong.write_text(textwrap.dedent(WRONG_USER_CODE))
    assert mypy(tmp_path, str(good)).returncode == 0
    run = mypy(tmp_path, str(wrong))
    assert run.returncode == 1
    assert 'Incompatible return value type (got "int", expected "str")' in run.stdout
