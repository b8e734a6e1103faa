"""Rack files for simulators started from Python: read, and moved onto addresses of their own."""
from __future__ import annotations

import os
import re
import tomllib
from pathlib import Path

# An MM's address line; the modules' tables have no address key.
_ADDRESS_LINE = re.compile(r'^(\s*address\s*=\s*)(["\'])([^"\'\n]*)\2', re.MULTILINE)


def rack_text(rack: str | os.PathLike) -> str:
    """The TOML of a rack given as its text (a str with a line break) or as a file."""
    if isinstance(rack, str) and "\n" in rack:
        return rack
    return Path(rack).read_text()


def mm_count(text: str) -> int:
    try:
        return len(tomllib.loads(text).get("mm", []))
    except tomllib.TOMLDecodeError as e:
        raise ValueError(f"the rack is not valid TOML: {e}") from None


def move_rack(text: str, addresses: list[str]) -> str:
    """The rack with its MMs' addresses replaced, in order, by addresses."""
    replacements = iter(addresses)
    moved = _ADDRESS_LINE.sub(lambda m: f"{m.group(1)}{m.group(2)}{next(replacements)}{m.group(2)}", text,
                              count=len(addresses))
    got = [mm.get("address") for mm in tomllib.loads(moved).get("mm", [])]
    if got != addresses:
        raise ValueError('every [[mm]] of the rack needs its own line address = "a.b.c.d"')
    return moved
