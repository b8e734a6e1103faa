"""Rack files for simulators started from Python: read, and moved onto addresses of their own.

Any valid rack goes: [[mm]] tables or inline tables (mm = [{ address = ... }]).
The text is changed only where an MM's address value stands, so the
simulator's messages name the lines of the rack as given.
"""
from __future__ import annotations

import os
import tomllib
from pathlib import Path
from typing import Any


def rack_text(rack: str | os.PathLike[str]) -> str:
    """The TOML of a rack given as its text (a str with a line break) or as a file."""
    if isinstance(rack, str) and "\n" in rack:
        return rack
    return Path(rack).read_text()


def _mms(document: Any) -> list[Any]:
    mms = document.get("mm", [])
    if not isinstance(mms, list):
        raise ValueError("the rack's mm is not an array of tables")
    return mms


def mm_count(text: str) -> int:
    """The number of MMs of a rack."""
    try:
        return len(_mms(tomllib.loads(text)))
    except tomllib.TOMLDecodeError as e:
        raise ValueError(f"the rack is not valid TOML: {e}") from None


def move_rack(text: str, addresses: list[str]) -> str:
    """The rack with its MMs' addresses replaced, in order, by addresses."""
    mm_count(text)  # the standard library's reading decides whether it is valid TOML
    try:
        import tomlkit  # keeps every comment and line where it was
    except ImportError:
        raise RuntimeError("moving a rack onto its own addresses needs tomlkit (Debian: python3-tomlkit)") from None
    document = tomlkit.parse(text)
    mms = _mms(document)
    if len(mms) != len(addresses):
        raise ValueError(f"{len(mms)} MMs in the rack, {len(addresses)} addresses")
    for mm, address in zip(mms, addresses):
        mm["address"] = address
    moved: str = tomlkit.dumps(document)
    got = [mm.get("address") for mm in _mms(tomllib.loads(moved))]
    if got != addresses:
        raise ValueError(f"the rack's MMs could not be moved onto {addresses}")
    return moved
