"""What every module object shares: its MM, its port, and the check that the port holds its model."""
from __future__ import annotations

from typing import Callable

from ..constants import Q77_ERR_NO_IOM, Q77_ERR_WRONG_IOM, Q77_MODEL_NONE
from ..errors import Q77Error
from ..transaction import Pending, Transaction


class Module:
    """A module at one IOM port of a registered MM.

    Every action runs a transaction of its own and returns its value; given
    tx=, it is appended to that transaction instead and returns a Pending (or
    None) that holds the value once the transaction has run.
    """

    MODELS: tuple[int, ...] = ()

    def __init__(self, mm, port: int):
        found = mm.model(port) if 0 <= port < 16 else Q77_MODEL_NONE
        if found not in self.MODELS:
            code = (Q77_ERR_NO_IOM if found == Q77_MODEL_NONE else Q77_ERR_WRONG_IOM) + (port & 0xFF)
            raise Q77Error(f"{mm.address} port {port}: {type(self).__name__}", code)
        self.mm = mm
        self.port = port
        self.model = found

    def _do(self, tx: Transaction | None, build: Callable[[Transaction], Pending | None]):
        if tx is not None:
            result = build(tx)
            return result if isinstance(result, Pending) else None
        return self.mm.run(build)

    def firmware_version(self, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.firmware_version(self.port))

    def clear_status(self, flags: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.clear_status(self.port, flags))

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.mm.address!r}, port={self.port})"


def bits_of(image) -> int:
    """A digital image as one number: channel n is bit n (bit n % 8 of byte n // 8)."""
    return int.from_bytes(bytes(image), "little")


def image_of(bits: int, size: int, ctype) -> object:
    """The bytes of bits as a ctypes array of size bytes, channel 0 in bit 0 of byte 0."""
    if bits < 0 or bits >> (8 * size):
        raise ValueError(f"{bits:#x} does not fit {8 * size} channels")
    return (ctype * size)(*bits.to_bytes(size, "little"))
