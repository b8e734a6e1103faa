"""What the README runner takes as a runnable block, and how it runs one."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_blocks  # noqa: E402

EXTRACTION = [
    ("an indented block after a blank line",
     "Text.\n\n<!-- runnable -->\n\n    echo one\n    echo two\n\nAfter.\n",
     [(5, 120, "echo one\necho two\n")]),
    ("a blank line inside the block is kept, trailing ones are not",
     "<!-- runnable -->\n    a\n\n    b\n\n\nText\n",
     [(2, 120, "a\n\nb\n")]),
    ("a fenced block, with its own bound",
     "<!-- runnable 300 -->\n```sh\nls\n```\n",
     [(3, 300, "ls\n")]),
    ("inside a list item the block is four spaces deeper than the marker",
     "- item:\n\n  <!-- runnable -->\n\n      cmd one\n      cmd two\n  back in the item\n",
     [(5, 120, "cmd one\ncmd two\n")]),
    ("unmarked blocks are not taken",
     "    echo no\n\n<!-- runnable -->\n\n    echo yes\n\n    echo no again\n",
     [(5, 120, "echo yes\n\necho no again\n")]),
    ("a comment that is not the marker",
     "<!-- runnable? -->\n\n    echo no\n<!-- other -->\n    echo no\n",
     []),
]


@pytest.mark.parametrize("text, expected", [c[1:] for c in EXTRACTION], ids=[c[0] for c in EXTRACTION])
def test_marked_blocks_are_extracted(text, expected):
    blocks = run_blocks.blocks_of("R.md", text)
    assert [(b.line, b.seconds, b.text) for b in blocks] == expected


@pytest.mark.parametrize("text, where", [
    ("<!-- runnable -->\n\n", "R.md:1"),
    ("<!-- runnable -->\nplain text\n", "R.md:1"),
    ("  <!-- runnable -->\n    only two deeper\n", "R.md:1"),
    ("<!-- runnable -->\n```\nnever closed\n", "R.md:2"),
])
def test_a_marker_without_a_block_is_an_error(text, where):
    with pytest.raises(run_blocks.MarkerError, match=where):
        run_blocks.blocks_of("R.md", text)


@pytest.mark.parametrize("text, ok, says", [
    ("true\n", True, ""),
    ("false\necho not reached\n", False, "exit status 1"),
    ("echo $UNSET_VARIABLE_OF_NOBODY\n", False, "unbound variable"),
    ("false | true\n", False, "exit status 1"),
    ("pwd\n", True, "ROOT"),
])
def test_a_block_runs_under_bash_strict_mode_from_the_root(tmp_path, text, ok, says):
    passed, output, _ = run_blocks.run(tmp_path, run_blocks.Block("R.md", 1, 20, text))
    assert passed is ok
    assert says.replace("ROOT", str(tmp_path)) in output


def test_what_a_block_leaves_running_is_ended_and_a_bound_is_kept(tmp_path):
    pid_file = tmp_path / "pid"
    text = f"sleep 300 &\necho $! > {pid_file}\nsleep 300\n"
    passed, output, seconds = run_blocks.run(tmp_path, run_blocks.Block("R.md", 1, 1, text))
    assert not passed and "still running after 1 s" in output
    pid = int(pid_file.read_text())
    with pytest.raises(ProcessLookupError):
        import os
        os.kill(pid, 0)


def test_a_background_process_of_a_passing_block_is_ended(tmp_path):
    pid_file = tmp_path / "pid"
    passed, _, _ = run_blocks.run(tmp_path, run_blocks.Block("R.md", 1, 20, f"sleep 300 &\necho $! > {pid_file}\n"))
    assert passed
    import os
    with pytest.raises(ProcessLookupError):
        os.kill(int(pid_file.read_text()), 0)
