"""Reads q7700.h: its export declarations and its #define values."""
from __future__ import annotations

import os
import re
from pathlib import Path
from typing import NamedTuple

HEADER = Path(os.environ.get("Q7700_HEADER", Path(__file__).resolve().parents[3] / "api/src/include/q7700.h"))


class Declaration(NamedTuple):
    name: str
    returns: str  # the C type, spaces normalised: "uint32_t", "const char*"
    parameters: list[str]


def _normal(c_type: str) -> str:
    return re.sub(r"\s*\*", "*", re.sub(r"\s+", " ", c_type.strip()))


def _code(text: str) -> str:
    """The header without comments and preprocessor lines."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))


def declarations(text: str | None = None) -> dict[str, Declaration]:
    text = _code(HEADER.read_text() if text is None else text)
    found = {}
    for returns, name, params in re.findall(r"Q77_API\s+([^;(]*?)\b(Q77_\w+)\s*\(([^)]*)\)\s*;", text):
        types = []
        for p in (p.strip() for p in params.split(",")):
            if p and p != "void":
                types.append(_normal(re.match(r"(.*?)\w+$", p).group(1)))
        found[name] = Declaration(name, _normal(returns), types)
    return found


def defines(text: str | None = None) -> dict[str, int]:
    text = HEADER.read_text() if text is None else text
    return {name: int(value.rstrip("uU"), 0)
            for name, value in re.findall(r"^#define\s+(Q77_\w+)\s+(0x[0-9A-Fa-f]+u?|\d+u?)\b", text, re.M)}
