"""What every module object shares: its MM, its port, and the check that the port holds its model."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Callable, TypeVar, overload

from .. import _checks
from ..constants import Q77_ERR_NO_IOM, Q77_ERR_WRONG_IOM, Q77_MM_PORT, Q77_MODEL_NONE
from ..errors import ResetFlagError, error_for
from ..transaction import Pending, Transaction

if TYPE_CHECKING:
    from ..driver import Mm

T = TypeVar("T")


class Module:
    """A module at one IOM port of an attached or registered MM.

    Every action runs a transaction of its own and returns its value; given
    tx=, it is appended to that transaction instead and returns a Pending (or
    None) that holds the value once the transaction has run. Channels come
    first in every call; reads are nouns (inputs(), output(channel)), writes
    set_... (set_outputs(bits), set_output(channel, value)).
    """

    MODELS: tuple[int, ...] = ()

    def __init__(self, mm: Mm, port: int) -> None:
        _checks.iom_port(port, f"{mm.address}: {type(self).__name__} port")
        found = mm.model(port)
        if found not in self.MODELS:
            code = (Q77_ERR_NO_IOM if found == Q77_MODEL_NONE else Q77_ERR_WRONG_IOM) + port
            raise error_for(f"{mm.address} port {port}: {type(self).__name__}", code)
        self.mm = mm
        self.port = port
        self.model = found

    @overload
    def _read(self, tx: None, build: Callable[[Transaction], Pending[T]]) -> T: ...
    @overload
    def _read(self, tx: Transaction, build: Callable[[Transaction], Pending[T]]) -> Pending[T]: ...

    def _read(self, tx: Transaction | None, build: Callable[[Transaction], Pending[T]]) -> T | Pending[T]:
        if tx is not None:
            return build(tx)
        try:
            with self.mm.transaction() as t:
                pending = build(t)
        except ResetFlagError as e:
            self._reset_seen(e)
            raise
        return pending.value

    def _write(self, tx: Transaction | None, build: Callable[[Transaction], Any]) -> None:
        if tx is not None:
            build(tx)
            return
        try:
            with self.mm.transaction() as t:
                build(t)
        except ResetFlagError as e:
            self._reset_seen(e)
            raise

    def _reset_seen(self, error: ResetFlagError) -> None:
        # The MM's own reset flag (port 255) stands for every module of a power cycle.
        if error.port in (self.port, Q77_MM_PORT):
            self.module_was_reset()

    def module_was_reset(self) -> None:
        """Called when a call of this object meets the module's reset flag: it forgets what it read from it."""

    def _where(self, what: str) -> str:
        return f"{self.mm.address} port {self.port}: {what}"

    @overload
    def firmware_version(self, tx: None = None) -> int: ...
    @overload
    def firmware_version(self, tx: Transaction) -> Pending[int]: ...

    def firmware_version(self, tx: Transaction | None = None) -> int | Pending[int]:
        """The module's firmware version, major in the high byte."""
        return self._read(tx, lambda t: t.firmware_version(self.port))

    def clear_status(self, flags: int, tx: Transaction | None = None) -> None:
        """Clears the module's status flags (0x80: the reset flag)."""
        self._write(tx, lambda t: t.clear_status(self.port, flags))

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.mm.address!r}, port={self.port})"


def bits_of(image: Any) -> int:
    """A digital image as one number: channel n is bit n (bit n % 8 of byte n // 8)."""
    return int.from_bytes(bytes(image), "little")


def image_of(bits: int, size: int, ctype: Any, what: str = "image") -> Any:
    """The bytes of bits as a ctypes array of size bytes, channel 0 in bit 0 of byte 0."""
    _checks.in_range(bits, 0, (1 << (8 * size)) - 1, what, f"bits of {8 * size} channels")
    return (ctype * size)(*bits.to_bytes(size, "little"))
