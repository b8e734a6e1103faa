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
from typing import Any, Callable

from . import capi
from .constants import Q77_ERR_BAD_TRANSACTION, Q77_MM_PORT
from .errors import Q77Error

_NOT_RUN = object()


class Pending:
    """A value an action delivers when its transaction has run."""

    def __init__(self, transaction: "Transaction", convert: Callable[[], Any]):
        self._transaction = transaction
        self._convert = convert
        self._value = _NOT_RUN

    @property
    def value(self) -> Any:
        if not self._transaction.executed:
            raise RuntimeError("the transaction has not been executed yet")
        if self._value is _NOT_RUN:
            self._value = self._convert()
        return self._value

    def __repr__(self) -> str:
        return f"Pending({self.value!r})" if self._transaction.executed else "Pending(not yet run)"


class Transaction:
    """One transaction taken from an MM's pool of 20."""

    def __init__(self, mm, retries: int, timeout_ms: int, check: bool = True):
        self.mm = mm
        self.timeout_ms = timeout_ms
        self.check = check
        self.status: int | None = None  # the final status once executed
        self.iom_status = bytes(16)  # per port: the folded status bytes
        self.executed = False
        self._buffers: list[ctypes.Array] = []  # what the response handlers write stays alive until then
        self._started: int | None = None  # what Q77_SchedExecuteStart returned
        self._handle = capi.Q77_SchedOpen(mm.hbd, retries)
        if not self._handle:
            raise Q77Error(f"{mm.address}: take a transaction", Q77_ERR_BAD_TRANSACTION)
        self._open = True

    # -- building ----------------------------------------------------------
    def buffer(self, ctype, count: int = 1) -> ctypes.Array:
        """A zeroed array of count ctype values for an action to write, kept alive with the transaction."""
        self._require_open()
        array = (ctype * count)()
        self._buffers.append(array)
        return array

    def keep(self, array: ctypes.Array) -> ctypes.Array:
        """Keeps an argument array alive with the transaction; returns it."""
        self._buffers.append(array)
        return array

    def later(self, convert: Callable[[], Any]) -> Pending:
        """A Pending of convert(), called once the transaction has run."""
        return Pending(self, convert)

    def append(self, export: str, *args) -> int:
        """Appends one scheduling export, Q77_Sched..., with this transaction's handle first.

        Returns the transaction's status after the call; a failure is kept and
        raised at execution, so a whole batch is checked once.
        """
        self._require_open()
        return getattr(capi, export)(self._handle, *args)

    def reads(self, export: str, args: tuple, ctype, count: int, convert: Callable[[ctypes.Array], Any],
              after: tuple = ()) -> Pending:
        """Appends export(handle, *args, buffer, *after) and returns a Pending of convert(buffer)."""
        out = self.buffer(ctype, count)
        self.append(export, *args, out, *after)
        return Pending(self, lambda: convert(out))

    # -- actions every IOM and the MM understand ----------------------------
    def nop(self, port: int = Q77_MM_PORT) -> None:
        self.append("Q77_Sched7700_Nop", port)

    def clear_status(self, port: int, flags: int) -> None:
        self.append("Q77_Sched7700_ClearStatus", port, flags)

    def product_id(self, port: int = Q77_MM_PORT) -> Pending:
        return self.reads("Q77_Sched7700_IomGetProductID", (port,), ctypes.c_int16, 1, lambda b: b[0])

    def firmware_version(self, port: int = Q77_MM_PORT) -> Pending:
        return self.reads("Q77_Sched7700_GetFirmwareVersion", (port,), ctypes.c_uint16, 1, lambda b: b[0])

    def address(self, port: int = Q77_MM_PORT) -> Pending:
        return self.reads("Q77_Sched7700_GetAddress", (port,), ctypes.c_uint8, 1, lambda b: b[0])

    def link_status(self) -> Pending:
        return self.reads("Q77_Sched7705_GetLinkStatus", (), ctypes.c_uint16, 1, lambda b: b[0])

    def interlocks(self) -> Pending:
        return self.reads("Q77_Sched7705_GetInterlocks", (), ctypes.c_uint8, 1, lambda b: b[0])

    def set_watchdog(self, tenths: int) -> None:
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

    def _finished(self, status: int, status_out) -> int:
        self.status = status
        self.iom_status = bytes(status_out)
        self.executed = True
        if status != 0 and self.check:
            error = Q77Error(f"{self.mm.address}: transaction", status)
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

    def __exit__(self, kind, error, trace) -> None:
        if kind is not None:
            self.abandon()
        elif self._open:
            self.execute()

    def __del__(self):
        # A transaction dropped half-built must not stay taken from the pool.
        if getattr(self, "_open", False):
            try:
                self.abandon()
            except Exception:  # the interpreter is shutting down
                pass
