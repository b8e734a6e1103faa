"""examples/rack_tour.py run as a user would, from the tree with PYTHONPATH=python."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import q7700

PYTHON_DIR = Path(__file__).resolve().parents[1]


def run_tour(address: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    return subprocess.run([sys.executable, str(PYTHON_DIR / "examples" / "rack_tour.py"), address], env=env,
                          capture_output=True, text=True, timeout=60)


def test_the_tour_of_the_default_rack(q7700_sim):
    run = run_tour(q7700_sim.address)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    assert f"MM {q7700_sim.address}: firmware 1.05, 8 IOMs, library {q7700.__version__}" in out
    assert re.findall(r"port +(\d+): (\d+),", out) == [
        ("0", "7741"), ("1", "7723"), ("2", "7727"), ("3", "7729"), ("4", "7746"), ("5", "7762"), ("6", "7768"),
        ("7", "7785")]
    assert float(re.search(r"input 0 \(type K\) (-?[\d.]+) °C", out).group(1)) == pytest.approx(500, abs=3)
    assert "relays 0x81" in out
    assert "outputs 0xA53C, inputs 0xA53C" in out
    assert float(re.search(r"channel 0 reads (-?[\d.]+) of full scale", out).group(1)) == pytest.approx(0.0324,
                                                                                                    abs=1e-4)
    assert int(re.search(r"channel 0 counted (\d+) edges", out).group(1)) > 0
    assert "COM1: 5 bytes back: b'hello'" in out
    assert re.search(r"statistics: sent (\d+), received \1, retries 0", out)


def test_the_tour_names_a_failure(q7700_sim):
    q7700_sim.console.offline(True)
    run = run_tour(q7700_sim.address)
    assert run.returncode == 1
    assert "rack_tour:" in run.stderr and "(0xA00)" in run.stderr


def readme_python_blocks() -> list[str]:
    text = (PYTHON_DIR.parent / "README.md").read_text()
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_example_reads_a_thermocouple_and_switches_a_relay(q7700_sim):
    script = readme_python_blocks()[0].replace("127.0.0.2", q7700_sim.address)
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert float(run.stdout.split()[0]) == pytest.approx(500, abs=3)
    assert "outputs 01" in q7700_sim.console.outputs(7)


def test_the_readme_pytest_example_passes(pytester):
    test = next(block for block in readme_python_blocks() if "def test_" in block)
    pytester.makepyfile(test_readme=test)
    result = pytester.runpytest_subprocess("-p", "q7700.testing", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=1)
