"""Transactions: a batch of actions for one MM, built in a with block and executed on leaving it.

    with mm.transaction() as t:
        link = t.link_status()
        version = t.firmware_version(3)
    print(link.value, version.value)

Actions that read something return a Pending whose value is there once the
transaction has run. An exception inside the block abandons the transaction:
nothing is sent and it goes back to the MM's pool.
"""
from __future__ import annotations

import ctypes
from types import TracebackType
from typing import TYPE_CHECKING, Any, Callable, Generic, TypeVar

from . import _checks, capi
from .constants import Q77_ERR_BAD_TRANSACTION, Q77_MM_PORT
from .errors import error_for

if TYPE_CHECKING:
    from .driver import Mm

T = TypeVar("T")
CArray = Any  # a ctypes array (ctypes.Array[...]); its element type varies by action


class Pending(Generic[T]):
    """A value an action delivers when its transaction has run."""

    def __init__(self, transaction: Transaction, convert: Callable[[], T]) -> None:
        self._transaction = transaction
        self._convert = convert
        self._done = False
        self._value: T | None = None

    @property
    def value(self) -> T:
        """The value; RuntimeError before the transaction has run."""
        if not self._transaction.executed:
            raise RuntimeError("the transaction has not been executed yet")
        if not self._done:
            self._value = self._convert()
            self._done = True
        return self._value  # type: ignore[return-value]  # set above: T may itself admit None

    def __repr__(self) -> str:
        return f"Pending({self.value!r})" if self._transaction.executed else "Pending(not yet run)"


class Transaction:
    """One transaction taken from an MM's pool of 20."""

    def __init__(self, mm: Mm, retries: int, timeout_ms: int, check: bool = True) -> None:
        self.mm = mm
        self.timeout_ms = timeout_ms
        self.check = check
        self.status: int | None = None  # the final status once executed
        self.iom_status = bytes(16)  # per port: the folded status bytes
        self.executed = False
        self._buffers: list[CArray] = []  # what the response handlers write stays alive until then
        self._started: int | None = None  # what Q77_SchedExecuteStart returned
        self._handle = capi.Q77_SchedOpen(mm.hbd, retries)
        if not self._handle:
            raise error_for(f"{mm.address}: take a transaction", Q77_ERR_BAD_TRANSACTION)
        self._open = True

    # -- building ----------------------------------------------------------
    def buffer(self, ctype: Any, count: int = 1) -> CArray:
        """A zeroed array of count ctype values for an action to write, kept alive with the transaction."""
        self._require_open()
        array = (ctype * count)()
        self._buffers.append(array)
        return array

    def keep(self, array: CArray) -> CArray:
        """Keeps an argument array alive with the transaction; returns it."""
        self._buffers.append(array)
        return array

    def later(self, convert: Callable[[], T]) -> Pending[T]:
        """A Pending of convert(), called once the transaction has run."""
        return Pending(self, convert)

    def append(self, export: str, *args: Any) -> int:
        """Appends one scheduling export, Q77_Sched..., with this transaction's handle first.

        Returns the transaction's status after the call; a failure is kept and
        raised at execution, so a whole batch is checked once.
        """
        self._require_open()
        status: int = getattr(capi, export)(self._handle, *args)
        return status

    def reads(self, export: str, args: tuple[Any, ...], ctype: Any, count: int, convert: Callable[[CArray], T],
              after: tuple[Any, ...] = ()) -> Pending[T]:
        """Appends export(handle, *args, buffer, *after) and returns a Pending of convert(buffer)."""
        out = self.buffer(ctype, count)
        self.append(export, *args, out, *after)
        return Pending(self, lambda: convert(out))

    # -- actions every IOM and the MM understand ----------------------------
    def nop(self, port: int = Q77_MM_PORT) -> None:
        """A no-operation to the IOM at port (255: the MM)."""
        self.append("Q77_Sched7700_Nop", _checks.any_port(port))

    def clear_status(self, port: int, flags: int) -> None:
        """Clears the status flags of the IOM at port (255: the MM)."""
        _checks.in_range(flags, 0, 0xFF, "clear status", "flags")
        self.append("Q77_Sched7700_ClearStatus", _checks.any_port(port), flags)

    def product_id(self, port: int = Q77_MM_PORT) -> Pending[int]:
        """The product ID the IOM at port reports."""
        return self.reads("Q77_Sched7700_IomGetProductID", (_checks.any_port(port),), ctypes.c_int16, 1, _first)

    def firmware_version(self, port: int = Q77_MM_PORT) -> Pending[int]:
        """The firmware version of the IOM at port, major in the high byte."""
        return self.reads("Q77_Sched7700_GetFirmwareVersion", (_checks.any_port(port),), ctypes.c_uint16, 1, _first)

    def address(self, port: int = Q77_MM_PORT) -> Pending[int]:
        """The address byte the IOM at port reports."""
        return self.reads("Q77_Sched7700_GetAddress", (_checks.any_port(port),), ctypes.c_uint8, 1, _first)

    def link_status(self) -> Pending[int]:
        """The MM's link status word."""
        return self.reads("Q77_Sched7705_GetLinkStatus", (), ctypes.c_uint16, 1, _first)

    def interlocks(self) -> Pending[int]:
        """The MM's five interlock inputs."""
        return self.reads("Q77_Sched7705_GetInterlocks", (), ctypes.c_uint8, 1, _first)

    def set_watchdog(self, tenths: int) -> None:
        """The MM's network watchdog in tenths of a second (0 disables it)."""
        self.append("Q77_Sched7705_SetWatchdog", tenths)

    # -- running -------------------------------------------------------------
    def execute(self) -> int:
        """Sends, waits and releases. Raises Q77Error for a status other than 0 (unless check is off)."""
        self._require_open()
        status_out = (ctypes.c_uint8 * 16)()
        self._open = False
        status = capi.Q77_SchedExecute(self._handle, self.timeout_ms, status_out)
        return self._finished(status, status_out)

    def start(self) -> None:
        """Queues the transaction for the MM's I/O workers; wait() completes it."""
        self._require_open()
        self._open = False
        self._started = capi.Q77_SchedExecuteStart(self._handle, self.timeout_ms)

    def responded(self) -> bool:
        """After start(): whether the answer is in (or the transaction failed)."""
        self._require_started()
        return self._started != 0 or capi.Q77_SchedExecuteIsResponded(self._handle) != 1

    def wait(self) -> int:
        """After start(): waits for the answer, releases the transaction and checks its status."""
        self._require_started()
        if self._started == 0:
            capi.Q77_SchedExecuteWait(self._handle)
        status_out = (ctypes.c_uint8 * 16)()
        return self._finished(capi.Q77_SchedExecuteFinish(self._handle, status_out), status_out)

    def abandon(self) -> None:
        """Gives the transaction back to the pool unsent."""
        if self._open:
            self._open = False
            # Never started, so finishing only releases it.
            capi.Q77_SchedExecuteFinish(self._handle, None)

    def finish_started(self) -> int:
        """After start() and once responded() is true: completes without waiting (see q7700.aio)."""
        self._require_started()
        status_out = (ctypes.c_uint8 * 16)()
        return self._finished(capi.Q77_SchedExecuteFinish(self._handle, status_out), status_out)

    @property
    def handle(self) -> Any:
        """The library's handle (Q77_HTRANSACT), for the stepwise calls."""
        return self._handle

    @property
    def started_status(self) -> int | None:
        """What Q77_SchedExecuteStart returned, or None before start()."""
        return self._started

    def _finished(self, status: int, status_out: CArray) -> int:
        self.status = status
        self.iom_status = bytes(status_out)
        self.executed = True
        if status != 0 and self.check:
            error = error_for(f"{self.mm.address}: transaction", status)
            error.iom_status = self.iom_status
            raise error
        return status

    def _require_started(self) -> None:
        if self._started is None or self.executed:
            raise RuntimeError("the transaction has not been started, or has been waited for")

    def _require_open(self) -> None:
        if not self._open:
            raise RuntimeError("the transaction has already been executed or abandoned")

    def __enter__(self) -> "Transaction":
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        if kind is not None:
            self.abandon()
        elif self._open:
            self.execute()

    def __del__(self) -> None:
        # A transaction dropped half-built must not stay taken from the pool.
        if getattr(self, "_open", False):
            try:
                self.abandon()
            except Exception:  # the interpreter is shutting down
                pass


def _first(array: CArray) -> int:
    value: int = array[0]
    return value
