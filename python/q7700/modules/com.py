"""COM ports 1..4 of an MM; every call is one exchange of its own with the MM."""
from __future__ import annotations

import ctypes

from ..constants import Q77_COM_MAX_SEND, Q77_COM_REJECTED
from ..errors import Q77Error

BAUD_CLOCK = 230400  # the baud divisor is BAUD_CLOCK / baud


class ComPort:
    """Each call returns the port's COM status byte (q7700.COM_OPEN, ...) or, for the counts and
    receive, what was asked for. A failed exchange, or a command the MM rejected, raises Q77Error."""

    def __init__(self, mm, port: int, *, timeout_ms: int | None = None, retries: int | None = None):
        if not 1 <= port <= 4:
            raise ValueError(f"COM port {port}: the MM has COM ports 1..4")
        self.mm = mm
        self.port = port
        self.timeout_ms = mm.timeout_ms if timeout_ms is None else timeout_ms
        self.retries = mm.retries if retries is None else retries
        self.status = 0  # the COM status byte of the last answer

    def _call(self, export: str, what: str, *args) -> int:
        from .. import capi
        result = getattr(capi, export)(self.mm.hbd, self.port, *args, self.timeout_ms, self.retries)
        where = f"{self.mm.address} COM{self.port}: {what}"
        if result > 0xFF:
            raise Q77Error(where, result)
        self.status = result
        if result & Q77_COM_REJECTED:
            raise Q77Error(where, text=f"the MM rejected the command (COM status 0x{result:02X})", result=result)
        return result

    def open(self) -> int:
        return self._call("Q77_ComOpen", "open")

    def close(self) -> int:
        return self._call("Q77_ComClose", "close")

    def set_mode(self, baud: int = 9600, mode_bits: int = 0x03, led_bits: int = 0) -> int:
        """Line speed, mode bits and LED bits; baud must divide 230400."""
        if baud <= 0 or BAUD_CLOCK % baud:
            raise ValueError(f"baud {baud}: the divisor {BAUD_CLOCK} / baud must be whole")
        return self._call("Q77_ComSetMode", "set mode", BAUD_CLOCK // baud, mode_bits, led_bits)

    def send(self, data: bytes) -> int:
        """Sends data; more than 1023 bytes go out in several datagrams."""
        data = bytes(data)
        status = self.status
        for start in range(0, max(len(data), 1), Q77_COM_MAX_SEND):
            chunk = data[start:start + Q77_COM_MAX_SEND]
            array = (ctypes.c_uint8 * len(chunk)).from_buffer_copy(chunk) if chunk else None
            status = self._call("Q77_ComSend", "send", array, len(chunk))
        return status

    def receive(self, most: int = Q77_COM_MAX_SEND) -> bytes:
        """What has arrived, at most most bytes (one exchange)."""
        buffer = (ctypes.c_uint8 * most)()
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

    def flush(self) -> int:
        return self._call("Q77_ComFlush", "flush")

    def clear_flags(self) -> int:
        return self._call("Q77_ComClearFlags", "clear flags")

    def start_break(self) -> int:
        return self._call("Q77_ComStartBreak", "start break")

    def end_break(self) -> int:
        return self._call("Q77_ComEndBreak", "end break")

    def set_break_char(self, char: int) -> int:
        return self._call("Q77_ComSetBreakChar", "set break character", char)

    def __repr__(self) -> str:
        return f"ComPort({self.mm.address!r}, COM{self.port})"
