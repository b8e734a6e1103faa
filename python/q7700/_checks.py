"""Argument checks made before anything is sent; each failure is an ArgumentError with the library's code."""
from __future__ import annotations

import math

from .constants import Q77_ERR_BAD_ARGUMENT, Q77_ERR_BAD_ARGUMENT2, Q77_ERR_BAD_PORT, Q77_MM_PORT
from .errors import ArgumentError, status_text

IOM_PORTS = 16


def _refuse(what: str, code: int, why: str) -> ArgumentError:
    return ArgumentError(what, code, text=f"{status_text(code)}: {why}")


def iom_port(port: int, what: str = "IOM port") -> int:
    """An IOM port 0..15."""
    if not isinstance(port, int) or not 0 <= port < IOM_PORTS:
        raise _refuse(what, Q77_ERR_BAD_PORT, f"port {port!r} is not 0..15")
    return port


def any_port(port: int, what: str = "port") -> int:
    """An IOM port 0..15, or 255 for the MM."""
    if port == Q77_MM_PORT:
        return port
    return iom_port(port, what)


def channel(value: int, count: int, what: str) -> int:
    """A channel (or other index) 0..count-1."""
    if not isinstance(value, int) or not 0 <= value < count:
        raise _refuse(what, Q77_ERR_BAD_ARGUMENT2, f"channel {value!r} is not 0..{count - 1}")
    return value


def in_range(value: int, low: int, high: int, what: str, name: str) -> int:
    """An integer argument low..high."""
    if not isinstance(value, int) or not low <= value <= high:
        raise _refuse(what, Q77_ERR_BAD_ARGUMENT, f"{name} {value!r} is not {low}..{high}")
    return value


def finite(value: float, what: str, name: str) -> float:
    """A number that is not NaN (infinities are left to the library's clamps)."""
    number = float(value)
    if math.isnan(number):
        raise _refuse(what, Q77_ERR_BAD_ARGUMENT, f"{name} is NaN")
    return number


def milliseconds(seconds: float, what: str = "timeout") -> int:
    """A time-out in seconds as the library's whole milliseconds (at least 1)."""
    value = float(seconds)
    if math.isnan(value) or value <= 0 or value > 2_000_000:
        raise _refuse(what, Q77_ERR_BAD_ARGUMENT, f"{seconds!r} s is not a time-out above 0")
    return max(1, math.ceil(value * 1000))
