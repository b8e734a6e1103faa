"""The driver and its MM sessions."""
from __future__ import annotations

import ctypes
from types import TracebackType
from typing import TYPE_CHECKING, Callable, NamedTuple, TypeVar, overload

from . import _checks, capi
from .constants import (Q77_ERR_IOM_RESET, Q77_ERR_IOM_STATUS, Q77_ERR_MM_OFFLINE, Q77_ERR_MM_RESET, Q77_ERR_NONE,
                        Q77_MM_PORT)
from .errors import OfflineError, OpenError, board_open_text, check, driver_open_text, error_for, status_class
from .transaction import Pending, Transaction

if TYPE_CHECKING:
    from .modules.base import Module
    from .modules.com import ComPort


T = TypeVar("T")


def firmware_text(version: int) -> str:
    """1.05 for 0x0105: major in the high byte, two digits of minor."""
    return f"{version >> 8}.{version & 0xFF:02d}"


class Statistics(NamedTuple):
    """Datagram counts of one MM session."""
    sent: int
    received: int
    retries: int


class Driver:
    """The library opened for mm_count MMs; a context manager that closes every session on leaving.

    The library holds one driver per process.
    """

    def __init__(self, mm_count: int = 1) -> None:
        result = capi.Q77_DriverOpen(mm_count)
        if result != 0:
            raise OpenError("open the driver", text=driver_open_text(result), result=result)
        self.mm_count = mm_count
        self._sessions: dict[int, Mm] = {}
        self._open = True

    @staticmethod
    def version() -> str:
        """The library's version text."""
        text: str = capi.Q77_DriverVersion().decode()
        return text

    def open_mm(self, address: str, local_address: str = "0", *, hbd: int | None = None, timeout: float = 1.0,
                retries: int = 1) -> Mm:
        """Opens the session of the MM at address (on the lowest free board handle unless hbd is given).

        timeout: seconds to wait for each try of a transaction; retries: the
        tries after the first. The Mm is a context manager that closes the session.
        """
        if not self._open:
            raise RuntimeError("the driver is closed")
        timeout_ms = _checks.milliseconds(timeout)
        if hbd is None:
            hbd = next((h for h in range(self.mm_count) if h not in self._sessions), self.mm_count)
        result = capi.Q77_BoardOpen(hbd, local_address.encode(), address.encode())
        if result != 0:
            raise OpenError(f"{address}: open the MM session", text=board_open_text(result), result=result)
        mm = Mm(self, hbd, address, timeout_ms, retries)
        self._sessions[hbd] = mm
        return mm

    def close(self) -> None:
        """Closes every session and the driver; harmless when closed."""
        if self._open:
            self._open = False
            for mm in self._sessions.values():
                mm._open = False
            self._sessions.clear()
            capi.Q77_DriverClose()

    def _forget(self, hbd: int) -> None:
        self._sessions.pop(hbd, None)

    def __enter__(self) -> Driver:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.close()


class Mm:
    """One MM session: network reset, attaching or registration, the IOM map, MM actions,
    transactions and modules. A context manager that closes the session on leaving."""

    def __init__(self, driver: Driver, hbd: int, address: str, timeout_ms: int, retries: int) -> None:
        self.driver = driver
        self.hbd = hbd
        self.address = address
        self.timeout_ms = timeout_ms
        self.retries = retries
        self.product_ids: list[int] = [0] * 16  # the IOM map of the last attach or registration
        self.iom_count = 0
        self.register_status = 0  # 0, or the module flags the last attach or registration met (0xC00, 0x900 + port)
        self._open = True

    @property
    def timeout(self) -> float:
        """Seconds to wait for each try of this session's transactions."""
        return self.timeout_ms / 1000

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        self.timeout_ms = _checks.milliseconds(seconds)

    @property
    def is_open(self) -> bool:
        """Whether the session is open (not closed by close(), the with block or the driver)."""
        return self._open

    def close(self) -> None:
        """Closes the session; harmless when closed."""
        if self._open:
            self._open = False
            capi.Q77_BoardClose(self.hbd)
            self.driver._forget(self.hbd)

    def _require_open(self, what: str) -> None:
        if not self._open:
            raise error_for(f"{self.address}: {what} (the session is closed)", Q77_ERR_MM_OFFLINE)

    def __enter__(self) -> Mm:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.close()

    # -- network management ------------------------------------------------
    def reset_network(self) -> None:
        """Resets the MM and brings its network online; the reasons of a failure go to standard error."""
        self._require_open("bring the MM online")
        if capi.Q77_ResetNetwork(self.hbd) != 1:
            raise OfflineError(f"{self.address}: bring the MM online",
                               text="the network reset failed (the library said why on standard error)")

    def attach(self) -> list[int]:
        """Binds every IOM port to its model without changing any module; returns the 16 product IDs.

        Nothing is written to a module: no output driven, no mode or type
        set, no flag cleared (Q77_AttachAllIoms). For programs that only read,
        or that must not disturb another program's settings. Reset flags are
        left set: the MM's (0x9FF, the ports are bound all the same) and an
        IOM's (0x900 + port) are kept in register_status, and every later
        transaction with a flagged port raises ResetFlagError until someone
        clears it.
        """
        return self._bind(capi.Q77_AttachAllIoms, "attach to the IOMs",
                          (Q77_ERR_IOM_STATUS, Q77_ERR_IOM_RESET, Q77_ERR_MM_RESET), bring_online=False)

    def register(self) -> list[int]:
        """Registers every IOM port, running each model's init routine; returns the 16 product IDs (0: empty).

        Registering puts the modules into the library's starting state (outputs,
        types, caches); attach() binds without that. An MM that reports its reset
        flag is brought online first. Flags the modules report (0xC00 + port) do
        not stop it: register_status keeps them.
        """
        return self._bind(capi.Q77_RegisterAllIoms, "register the IOMs", (Q77_ERR_IOM_STATUS,))

    def _bind(self, export: Callable[..., int], what: str, kept: tuple[int, ...],
              bring_online: bool = True) -> list[int]:
        self._require_open(what)
        count = ctypes.c_int16()
        ids = (ctypes.c_int16 * 16)()
        status_out = (ctypes.c_uint8 * 16)()

        def bind() -> int:
            return export(self.hbd, self.timeout_ms, ctypes.byref(count), ids, status_out, self.retries)

        status = bind()
        if status == Q77_ERR_MM_RESET and bring_online:
            self.reset_network()
            status = bind()
        if status != Q77_ERR_NONE and status not in kept and status_class(status) not in kept:
            raise error_for(f"{self.address}: {what}", status)
        self.register_status = status
        self.iom_count = count.value
        self.product_ids = list(ids)
        return self.product_ids

    def reset_iom(self, port: int) -> None:
        """Resets the IOM at port and registers it again."""
        _checks.iom_port(port)
        self._require_open(f"reset IOM {port}")
        check(capi.Q77_ResetIom(self.hbd, port, self.timeout_ms, self.retries), f"{self.address}: reset IOM {port}")
        self.product_ids[port] = self.product_id(port)

    def model(self, port: int) -> int:
        """The product ID bound at port by the last attach or registration (0: empty)."""
        return self.product_ids[_checks.iom_port(port)]

    def statistics(self) -> Statistics:
        """Datagrams sent, received and retried by this session."""
        self._require_open("read the statistics")
        stats = (ctypes.c_uint32 * 3)()
        if capi.Q77_ReadStatistics(self.hbd, stats) != 1:
            raise OfflineError(f"{self.address}: read the statistics", text="the session is not open")
        return Statistics(*stats)

    # -- transactions -------------------------------------------------------
    def transaction(self, *, retries: int | None = None, timeout: float | None = None,
                    check: bool = True) -> Transaction:
        """A transaction of this MM, to use in a with block (see q7700.transaction).

        timeout in seconds per try (the session's by default); check False keeps
        a failure in .status instead of raising it.
        """
        self._require_open("take a transaction")
        return Transaction(self, self.retries if retries is None else retries,
                           self.timeout_ms if timeout is None else _checks.milliseconds(timeout), check)

    @overload
    def run(self, build: Callable[[Transaction], Pending[T]]) -> T: ...
    @overload
    def run(self, build: Callable[[Transaction], None]) -> None: ...

    def run(self, build: Callable[[Transaction], Pending[T] | None]) -> T | None:
        """Runs one transaction that build fills; returns the value of the Pending build returned."""
        with self.transaction() as t:
            pending = build(t)
        return pending.value if isinstance(pending, Pending) else None

    # -- the MM's own actions and the generic ones ---------------------------
    def interlocks(self) -> int:
        """The five interlock inputs, input n in bit n."""
        return self.run(lambda t: t.interlocks())

    def link_status(self) -> int:
        """The MM's link status word: bit n set where IOM link n is up."""
        return self.run(lambda t: t.link_status())

    def set_watchdog(self, seconds: float) -> None:
        """The network watchdog in seconds, to a tenth (0 disables it)."""
        tenths = round(_checks.finite(seconds, f"{self.address}: set the watchdog", "seconds") * 10)
        _checks.in_range(tenths, 0, 0xFFFFFFFF, f"{self.address}: set the watchdog", "tenths of a second")
        self.run(lambda t: t.set_watchdog(tenths))

    def nop(self, port: int = Q77_MM_PORT) -> None:
        """A no-operation to the IOM at port (255: the MM)."""
        self.run(lambda t: t.nop(port))

    def firmware_version(self, port: int = Q77_MM_PORT) -> int:
        """The firmware version of the IOM at port (255: the MM), major in the high byte."""
        return self.run(lambda t: t.firmware_version(port))

    def product_id(self, port: int = Q77_MM_PORT) -> int:
        """The product ID the IOM at port (255: the MM) reports."""
        return self.run(lambda t: t.product_id(port))

    def clear_status(self, port: int, flags: int) -> None:
        """Clears status flags of the IOM at port (255: the MM); 0x80 is the reset flag."""
        self.run(lambda t: t.clear_status(port, flags))

    # -- modules ------------------------------------------------------------
    def module(self, port: int) -> Module:
        """The object for the model bound at port (Digital7729, Relay7785, ...)."""
        from .modules import module_for
        return module_for(self, port)

    def com(self, port: int, *, timeout: float | None = None) -> ComPort:
        """COM port 1..4 of the MM (a file-like object; see ComPort)."""
        from .modules.com import ComPort
        return ComPort(self, port, timeout=timeout)

    def __repr__(self) -> str:
        return f"Mm({self.address!r}, hbd={self.hbd})"
