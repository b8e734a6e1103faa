"""COM ports 1..4 of an MM, file-like in the manner of serial-port libraries.

    with mm.com(1, timeout=0.5) as com:      # opens the port; closes it on leaving
        com.write(b"*IDN?\\n")
        answer = com.readline()

Every call is one exchange of its own with the MM (reads poll the MM until
enough has arrived or the time-out has passed).
"""
from __future__ import annotations

import ctypes
import time
from types import TracebackType
from typing import TYPE_CHECKING, Any

from .. import _checks, capi
from ..constants import Q77_COM_MAX_SEND, Q77_COM_REJECTED
from ..errors import ArgumentError, ComRejectedError, error_for

if TYPE_CHECKING:
    from ..driver import Mm

BAUD_CLOCK = 230400  # the baud divisor is BAUD_CLOCK / baud
POLL_INTERVAL = 0.005  # seconds between two receive exchanges while a read waits


class ComPort:
    """COM port 1..4 of an MM.

    timeout: seconds a read() or readline() waits for its bytes (None: until
    they come, 0: not at all); exchange_timeout: seconds for one exchange with
    the MM (the session's by default). The low-level calls return the port's
    COM status byte (q7700.Q77_COM_OPEN, ...). A failed exchange raises the
    Q77Error of its code; a command the MM rejected, ComRejectedError.
    """

    def __init__(self, mm: Mm, port: int, *, timeout: float | None = None, exchange_timeout: float | None = None,
                 retries: int | None = None) -> None:
        if not isinstance(port, int) or not 1 <= port <= 4:
            raise ArgumentError(f"{mm.address} COM{port}", 0xD02, text=f"COM port {port!r}: the MM has COM ports 1..4")
        self.mm = mm
        self.port = port
        self.timeout = timeout
        self._exchange_ms = mm.timeout_ms if exchange_timeout is None else _checks.milliseconds(exchange_timeout)
        self.retries = mm.retries if retries is None else retries
        self.status = 0  # the COM status byte of the last answer
        self._is_open = False
        self._unread = bytearray()  # received by read() or readline() beyond what they returned

    @property
    def timeout(self) -> float | None:
        """Seconds a read waits for its bytes; None waits until they come."""
        return self._timeout

    @timeout.setter
    def timeout(self, seconds: float | None) -> None:
        if seconds is not None:
            _checks.finite(seconds, "COM time-out", "seconds")
            if seconds < 0:
                raise ArgumentError("COM time-out", 0xD03, text=f"{seconds} s is below 0")
        self._timeout = seconds

    def _call(self, export: str, what: str, *args: Any) -> int:
        result: int = getattr(capi, export)(self.mm.hbd, self.port, *args, self._exchange_ms, self.retries)
        where = f"{self.mm.address} COM{self.port}: {what}"
        if result > 0xFF:
            raise error_for(where, result)
        self.status = result
        if result & Q77_COM_REJECTED:
            raise ComRejectedError(where, text=f"the MM rejected the command (COM status 0x{result:02X})",
                                   result=result)
        return result

    # -- file-like -----------------------------------------------------------
    @property
    def is_open(self) -> bool:
        """Whether this object opened the port and has not closed it."""
        return self._is_open

    def open(self) -> int:
        """Opens the port; returns the COM status byte."""
        status = self._call("Q77_ComOpen", "open")
        self._is_open = True
        return status

    def close(self) -> int:
        """Closes the port; returns the COM status byte."""
        status = self._call("Q77_ComClose", "close")
        self._is_open = False
        return status

    def write(self, data: bytes | bytearray | memoryview) -> int:
        """Sends data (more than 1023 bytes go in several datagrams); returns the number of bytes."""
        payload = bytes(data)
        self.send(payload)
        return len(payload)

    def read(self, size: int = 1) -> bytes:
        """Up to size bytes: returns when size have come or the time-out has passed."""
        if size < 0:
            raise ArgumentError("COM read", 0xD03, text=f"size {size} is below 0")
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        while len(self._unread) < size and self._fetch(deadline):
            pass
        return self._take(size)

    def readline(self, size: int = -1) -> bytes:
        """Bytes up to and including b"\\n" (or size bytes, or what came before the time-out)."""
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        while True:
            end = self._unread.find(b"\n")
            if end >= 0:
                return self._take(end + 1 if size < 0 else min(end + 1, size))
            if 0 <= size <= len(self._unread) or not self._fetch(deadline):
                return self._take(len(self._unread) if size < 0 else size)

    def _fetch(self, deadline: float | None) -> bool:
        """Takes what the MM holds into the read buffer; False once the deadline has passed with nothing new."""
        while True:
            got = self.receive()
            if got:
                self._unread += got
                return True
            if deadline is not None and time.monotonic() >= deadline:
                return False
            time.sleep(POLL_INTERVAL)

    def _take(self, size: int) -> bytes:
        taken = bytes(self._unread[:size])
        del self._unread[:size]
        return taken

    @property
    def in_waiting(self) -> int:
        """Bytes received and not read yet: in this object's buffer and in the MM."""
        return len(self._unread) + self.rx_count()

    @property
    def out_waiting(self) -> int:
        """Bytes still waiting to be transmitted."""
        return self.tx_count()

    def reset_input_buffer(self) -> None:
        """Drops what was received and not read: this object's buffer and the port's buffers in the MM."""
        self._unread.clear()
        self.flush_buffers()

    def __enter__(self) -> ComPort:
        if not self._is_open:
            self.open()
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        if self._is_open:
            self.close()

    # -- the MM's COM commands -------------------------------------------------
    def set_mode(self, baud: int = 9600, mode_bits: int = 0x03, led_bits: int = 0) -> int:
        """Line speed, mode bits and LED bits; baud must divide 230400."""
        if not isinstance(baud, int) or baud <= 0 or BAUD_CLOCK % baud:
            raise ArgumentError(f"COM{self.port}: set mode", 0xD03,
                                text=f"baud {baud!r}: the divisor {BAUD_CLOCK} / baud must be whole")
        _checks.in_range(mode_bits, 0, 0xFF, f"COM{self.port}: set mode", "mode_bits")
        _checks.in_range(led_bits, 0, 0xFF, f"COM{self.port}: set mode", "led_bits")
        return self._call("Q77_ComSetMode", "set mode", BAUD_CLOCK // baud, mode_bits, led_bits)

    def send(self, data: bytes) -> int:
        """Sends data; more than 1023 bytes go out in several datagrams. Returns the COM status byte."""
        data = bytes(data)
        status = self.status
        for start in range(0, max(len(data), 1), Q77_COM_MAX_SEND):
            chunk = data[start:start + Q77_COM_MAX_SEND]
            array = (ctypes.c_uint8 * len(chunk)).from_buffer_copy(chunk) if chunk else None
            status = self._call("Q77_ComSend", "send", array, len(chunk))
        return status

    def receive(self, most: int = Q77_COM_MAX_SEND) -> bytes:
        """What has arrived in the MM, at most most bytes (one exchange, no waiting; read()'s buffer aside)."""
        _checks.in_range(most, 0, 0xFFFF, f"COM{self.port}: receive", "most")
        buffer = (ctypes.c_uint8 * max(most, 1))()
        count = ctypes.c_uint16(most)
        self._call("Q77_ComReceive", "receive", buffer, ctypes.byref(count))
        return bytes(buffer[:count.value])

    def rx_count(self) -> int:
        """Bytes received and waiting in the MM."""
        count = ctypes.c_uint16()
        self._call("Q77_ComGetRxCount", "receive count", ctypes.byref(count))
        return count.value

    def tx_count(self) -> int:
        """Bytes still waiting to be transmitted."""
        count = ctypes.c_uint16()
        self._call("Q77_ComGetTxCount", "transmit count", ctypes.byref(count))
        return count.value

    def flush_buffers(self) -> int:
        """Empties the port's buffers in the MM (Q77_ComFlush)."""
        return self._call("Q77_ComFlush", "flush")

    def clear_flags(self) -> int:
        """Clears the overrun, parity and framing flags."""
        return self._call("Q77_ComClearFlags", "clear flags")

    def start_break(self) -> int:
        """Holds the line in break."""
        return self._call("Q77_ComStartBreak", "start break")

    def end_break(self) -> int:
        """Ends the break."""
        return self._call("Q77_ComEndBreak", "end break")

    def set_break_char(self, char: int) -> int:
        """The break character."""
        _checks.in_range(char, 0, 0xFF, f"COM{self.port}: set break character", "char")
        return self._call("Q77_ComSetBreakChar", "set break character", char)

    def __repr__(self) -> str:
        return f"ComPort({self.mm.address!r}, COM{self.port})"
