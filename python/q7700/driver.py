"""The driver and its MM sessions."""
from __future__ import annotations

import ctypes
from typing import Callable, NamedTuple

from . import capi
from .constants import (Q77_ERR_BOARD_ADDRESS, Q77_ERR_BOARD_ALREADY, Q77_ERR_BOARD_BIND, Q77_ERR_BOARD_HBD,
                        Q77_ERR_BOARD_LOCK, Q77_ERR_BOARD_SEMAPHORE, Q77_ERR_BOARD_SOCKET, Q77_ERR_BOARD_THREAD,
                        Q77_ERR_IOM_STATUS, Q77_ERR_MM_RESET, Q77_ERR_NONE, Q77_ERR_OPEN_ALREADY,
                        Q77_ERR_OPEN_NO_MEMORY, Q77_ERR_OPEN_SOCKETS, Q77_MM_PORT)
from .errors import Q77Error, check
from .transaction import Pending, Transaction

# Q77_DriverOpen and Q77_BoardOpen answer in result bits of their own, not in status codes.
_DRIVER_OPEN_TEXTS = {
    Q77_ERR_OPEN_NO_MEMORY: "the table of MM sessions could not be allocated",
    Q77_ERR_OPEN_SOCKETS: "the socket layer cannot give 20 sockets per MM",
    Q77_ERR_OPEN_ALREADY: "the driver is already open",
}
_BOARD_OPEN_TEXTS = {
    Q77_ERR_BOARD_HBD: "the board handle is not below the MM count",
    Q77_ERR_BOARD_SOCKET: "a UDP socket could not be created",
    Q77_ERR_BOARD_BIND: "a socket could not be bound to the local address",
    Q77_ERR_BOARD_SEMAPHORE: "a semaphore could not be created",
    Q77_ERR_BOARD_THREAD: "an I/O worker thread could not be started",
    Q77_ERR_BOARD_LOCK: "a lock could not be allocated",
    Q77_ERR_BOARD_ALREADY: "the MM session is already open",
    Q77_ERR_BOARD_ADDRESS: "the MM address is not an IPv4 address in dotted notation",
}


def firmware_text(version: int) -> str:
    """1.05 for 0x0105: major in the high byte, two digits of minor."""
    return f"{version >> 8}.{version & 0xFF:02d}"


class Statistics(NamedTuple):
    sent: int
    received: int
    retries: int


class Driver:
    """The library opened for mm_count MMs; a context manager that closes every session on leaving.

    The library holds one driver per process.
    """

    def __init__(self, mm_count: int = 1):
        result = capi.Q77_DriverOpen(mm_count)
        if result != 0:
            raise Q77Error("open the driver", text=_DRIVER_OPEN_TEXTS.get(result, f"result {result}"), result=result)
        self.mm_count = mm_count
        self._sessions: dict[int, Mm] = {}
        self._open = True

    @staticmethod
    def version() -> str:
        return capi.Q77_DriverVersion().decode()

    def open_mm(self, address: str, local_address: str = "0", *, hbd: int | None = None, timeout_ms: int = 1000,
                retries: int = 1) -> "Mm":
        """Opens the session of the MM at address (on the lowest free board handle unless hbd is given)."""
        if not self._open:
            raise RuntimeError("the driver is closed")
        if hbd is None:
            hbd = next((h for h in range(self.mm_count) if h not in self._sessions), self.mm_count)
        result = capi.Q77_BoardOpen(hbd, local_address.encode(), address.encode())
        if result != 0:
            raise Q77Error(f"{address}: open the MM session",
                           text=_BOARD_OPEN_TEXTS.get(result, f"result {result}"), result=result)
        mm = Mm(self, hbd, address, timeout_ms, retries)
        self._sessions[hbd] = mm
        return mm

    def close(self) -> None:
        if self._open:
            self._open = False
            for mm in self._sessions.values():
                mm._open = False
            self._sessions.clear()
            capi.Q77_DriverClose()

    def _forget(self, hbd: int) -> None:
        self._sessions.pop(hbd, None)

    def __enter__(self) -> "Driver":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


class Mm:
    """One MM session: network reset, registration, the IOM map, MM actions, transactions and modules."""

    def __init__(self, driver: Driver, hbd: int, address: str, timeout_ms: int, retries: int):
        self.driver = driver
        self.hbd = hbd
        self.address = address
        self.timeout_ms = timeout_ms
        self.retries = retries
        self.product_ids: list[int] = [0] * 16  # the IOM map of the last registration
        self.iom_count = 0
        self.register_status = 0  # 0, or 0xC00 + the lowest port whose slot keeps driver flags
        self._open = True

    def close(self) -> None:
        if self._open:
            self._open = False
            capi.Q77_BoardClose(self.hbd)
            self.driver._forget(self.hbd)

    # -- network management ------------------------------------------------
    def reset_network(self) -> None:
        """Resets the MM and brings its network online; the reasons of a failure go to standard error."""
        if capi.Q77_ResetNetwork(self.hbd) != 1:
            raise Q77Error(f"{self.address}: bring the MM online",
                           text="the network reset failed (the library said why on standard error)")

    def register(self) -> list[int]:
        """Registers every IOM port and returns the 16 product IDs (0: empty).

        An MM that reports its reset flag is brought online first. Flags the
        modules report (0xC00 + port) do not stop it: register_status keeps them.
        """
        count = ctypes.c_int16()
        ids = (ctypes.c_int16 * 16)()
        status_out = (ctypes.c_uint8 * 16)()

        def register_all() -> int:
            return capi.Q77_RegisterAllIoms(self.hbd, self.timeout_ms, ctypes.byref(count), ids, status_out,
                                            self.retries)

        status = register_all()
        if status == Q77_ERR_MM_RESET:
            self.reset_network()
            status = register_all()
        if status != Q77_ERR_NONE and (status & 0xF00) != Q77_ERR_IOM_STATUS:
            raise Q77Error(f"{self.address}: register the IOMs", status)
        self.register_status = status
        self.iom_count = count.value
        self.product_ids = list(ids)
        return self.product_ids

    def reset_iom(self, port: int) -> None:
        """Resets the IOM at port and registers it again."""
        check(capi.Q77_ResetIom(self.hbd, port, self.timeout_ms, self.retries), f"{self.address}: reset IOM {port}")
        self.product_ids[port] = self.run(lambda t: t.product_id(port))

    def model(self, port: int) -> int:
        """The product ID registered at port (0: empty)."""
        return self.product_ids[port]

    def statistics(self) -> Statistics:
        stats = (ctypes.c_uint32 * 3)()
        if capi.Q77_ReadStatistics(self.hbd, stats) != 1:
            raise Q77Error(f"{self.address}: read the statistics", text="the session is not open")
        return Statistics(*stats)

    # -- transactions -------------------------------------------------------
    def transaction(self, *, retries: int | None = None, timeout_ms: int | None = None,
                    check: bool = True) -> Transaction:
        """A transaction of this MM, to use in a with block (see q7700.transaction)."""
        return Transaction(self, self.retries if retries is None else retries,
                           self.timeout_ms if timeout_ms is None else timeout_ms, check)

    def run(self, build: Callable[[Transaction], Pending | None]):
        """Runs one transaction that build fills; returns the value of what build returned."""
        with self.transaction() as t:
            pending = build(t)
        return pending.value if isinstance(pending, Pending) else None

    # -- the MM's own actions and the generic ones ---------------------------
    def interlocks(self) -> int:
        return self.run(lambda t: t.interlocks())

    def link_status(self) -> int:
        return self.run(lambda t: t.link_status())

    def set_watchdog(self, tenths: int) -> None:
        """The network watchdog in tenths of a second (0 disables it)."""
        self.run(lambda t: t.set_watchdog(tenths))

    def nop(self, port: int = Q77_MM_PORT) -> None:
        self.run(lambda t: t.nop(port))

    def firmware_version(self, port: int = Q77_MM_PORT) -> int:
        return self.run(lambda t: t.firmware_version(port))

    def product_id(self, port: int = Q77_MM_PORT) -> int:
        return self.run(lambda t: t.product_id(port))

    def clear_status(self, port: int, flags: int) -> None:
        self.run(lambda t: t.clear_status(port, flags))

    # -- modules ------------------------------------------------------------
    def module(self, port: int):
        """The object for the model registered at port (Digital7729, Relay7785, ...)."""
        from .modules import module_for
        return module_for(self, port)

    def com(self, port: int):
        """COM port 1..4 of the MM."""
        from .modules.com import ComPort
        return ComPort(self, port)

    def __repr__(self) -> str:
        return f"Mm({self.address!r}, hbd={self.hbd})"
