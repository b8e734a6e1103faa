#!/usr/bin/env python3
"""Runs the command blocks the READMEs mark as runnable, as a reader would.

A block is marked by an HTML comment on the line before it (a blank line may
sit between them), which Markdown does not show:

    <!-- runnable -->            the next code block, at most 120 s
    <!-- runnable 300 -->        the same with its own bound in seconds

The block is an indented code block (four spaces deeper than the comment) or
a fenced one. Each runs from the tree's root with `bash -euo pipefail`, with
standard input from /dev/null, in a process group of its own; whatever it
leaves running when it ends (or when its bound is reached) is ended through
that group's id. Prints one line per block and then "blocks run N, passed M";
exits 1 when a block failed or none was found.

    run_blocks.py ROOT FILE...      FILE relative to ROOT
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

MARKER = re.compile(r"^(?P<indent> *)<!-- runnable(?: (?P<seconds>\d+))? -->\s*$")
DEFAULT_SECONDS = 120
GRACE_SECONDS = 5


@dataclass
class Block:
    file: str
    line: int  # of the block's first line, 1-based
    seconds: int
    text: str


class MarkerError(Exception):
    pass


def blocks_of(name: str, text: str) -> list[Block]:
    """Every marked block of a Markdown text; a marker with no block after it is an error."""
    lines = text.split("\n")
    found = []
    for i, line in enumerate(lines):
        marker = MARKER.match(line)
        if not marker:
            continue
        indent = len(marker.group("indent"))
        seconds = int(marker.group("seconds") or DEFAULT_SECONDS)
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j == len(lines):
            raise MarkerError(f"{name}:{i + 1}: a runnable marker with no block after it")
        first = lines[j]
        if first.strip().startswith("```"):
            fence_indent = len(first) - len(first.lstrip())
            end = j + 1
            while end < len(lines) and not lines[end].strip().startswith("```"):
                end += 1
            if end == len(lines):
                raise MarkerError(f"{name}:{j + 1}: a fence that is never closed")
            body = [l[fence_indent:] for l in lines[j + 1:end]]
            found.append(Block(name, j + 2, seconds, "\n".join(body) + "\n"))
            continue
        code_indent = indent + 4
        if len(first) - len(first.lstrip()) < code_indent:
            raise MarkerError(f"{name}:{i + 1}: a runnable marker not followed by a code block")
        end = j
        while end < len(lines) and (not lines[end].strip() or len(lines[end]) - len(lines[end].lstrip()) >= code_indent):
            end += 1
        while not lines[end - 1].strip():
            end -= 1
        body = [l[code_indent:] for l in lines[j:end]]
        found.append(Block(name, j + 1, seconds, "\n".join(body) + "\n"))
    return found


def end_group(process: subprocess.Popen) -> None:
    """Ends what is left of the block's process group (its id is the block's shell's process id):
    SIGTERM, then SIGKILL after a grace time."""
    pgid = process.pid
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + GRACE_SECONDS
        while time.monotonic() < deadline:
            process.poll()  # a shell that ended but is not yet waited for would keep the group
            try:
                os.killpg(pgid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def run(root: Path, block: Block) -> tuple[bool, str, float]:
    """Runs one block; its output goes to a file, since what it leaves in the background keeps a pipe open."""
    with tempfile.TemporaryDirectory(prefix="readme-block-") as scratch:
        script = Path(scratch) / "block.sh"
        script.write_text(block.text)
        log_path = Path(scratch) / "output"
        started = time.monotonic()
        with open(log_path, "wb") as log:
            process = subprocess.Popen(["bash", "-euo", "pipefail", str(script)], cwd=root, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                process.wait(timeout=block.seconds)
                ok = process.returncode == 0
                why = "" if ok else f"exit status {process.returncode}"
            except subprocess.TimeoutExpired:
                ok, why = False, f"still running after {block.seconds} s"
            end_group(process)
            process.wait()
        seconds = time.monotonic() - started
        text = log_path.read_text(errors="replace")
    return ok, (why + "\n" + text if why else text), seconds


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = Path(argv[1]).resolve()
    blocks = []
    try:
        for name in argv[2:]:
            blocks += blocks_of(name, (root / name).read_text(encoding="utf-8"))
    except MarkerError as error:
        print(error)
        return 1
    passed = 0
    for block in blocks:
        ok, output, seconds = run(root, block)
        print(f"{'ok  ' if ok else 'FAIL'}  {block.file}:{block.line} ({seconds:.1f} s)")
        if ok:
            passed += 1
        else:
            print("      " + block.text.rstrip().replace("\n", "\n      "))
            print("   -- its output:")
            print("      " + output.rstrip().replace("\n", "\n      "))
        sys.stdout.flush()
    print(f"blocks run {len(blocks)}, passed {passed}")
    return 0 if blocks and passed == len(blocks) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
