"""The exceptions of the package: one class per kind of failure, all under Q77Error.

=========================  ================================  =========================================
Class                      Also a                            Raised for
=========================  ================================  =========================================
Q77Error                   Exception                         any failure; .code, .text, .what
ArgumentError              ValueError                        a bad port, channel, type, count or NaN,
                                                             found before anything is sent (0xD00..)
Q77TimeoutError            TimeoutError                      no answer within the time-out (0xA00)
OfflineError               ConnectionError                   the MM session is not open (0x500), the
                                                             network reset failed
SendError                  ConnectionError                   the datagram could not be sent (0xB00)
ModuleMissingError                                           no known model at the port (0x600 + port)
WrongModuleError                                             another model at the port (0x700 + port)
ResponseError                                                an answer that does not match (0x400 + p)
ModuleFlagError                                              a module's error flag (0xC00 + port)
CommFlagError              ModuleFlagError                   the communication-error flag (0x800 + p)
ResetFlagError             ModuleFlagError                   the reset flag: the module lost its
                                                             settings (0x900 + port, 0x9FF)
StaleValueError                                              a value that could be wrong: the module no
                                                             longer holds what this object set
ComRejectedError                                             a COM command the MM rejected
OpenError                                                    Q77_DriverOpen / Q77_BoardOpen failed
=========================  ================================  =========================================

Every text comes from the library (Q77_StatusText, Q77_DriverOpenText,
Q77_BoardOpenText); the package keeps no table of words of its own.
"""
from __future__ import annotations

from typing import Any

from . import capi

# Where the library's text gives a second reading for codes with the
# strain-gauge store flag 0x008 ORed in; outside a store routine only the
# first reading applies.
_STORE_READING = "; or, with the strain-gauge calibration store flag 0x008: "


def status_text(code: int, *, calibration_store: bool = False) -> str:
    """Q77_StatusText's words for a status code.

    Outside a strain-gauge calibration store routine (calibration_store False)
    a code such as 0x609 has one reading only, "port 9 ...", and that is given.
    """
    text: str = capi.Q77_StatusText(code).decode()
    if not calibration_store:
        text = text.split(_STORE_READING, 1)[0]
    return text


def driver_open_text(result: int) -> str:
    """Q77_DriverOpenText's words for a result of Q77_DriverOpen."""
    text: str = capi.Q77_DriverOpenText(result).decode()
    return text


def board_open_text(result: int) -> str:
    """Q77_BoardOpenText's words for a result of Q77_BoardOpen."""
    text: str = capi.Q77_BoardOpenText(result).decode()
    return text


def status_class(code: int) -> int:
    """Q77_STATUS_CLASS: the class of a status code, 0x000..0xF00."""
    return code & 0xF00


def status_port(code: int) -> int:
    """Q77_STATUS_PORT: the detail of a status code, the IOM port (0xFF: the MM) for per-port classes."""
    return code & 0xFF


def answered(code: int) -> bool:
    """Q77_STATUS_ANSWERED: the module answered and its data were written (0, 0x900 or 0xC00 class)."""
    return code == 0 or status_class(code) in (0x900, 0xC00)


class Q77Error(Exception):
    """A call that failed.

    code: the status code (Q77_ERR_...), or None for failures that have none.
    text: what the code means, from the library. what: the operation that
    failed. result: the result of an open call or a COM status byte, else None.
    iom_status: the 16 folded IOM status bytes of a failed transaction.
    """

    def __init__(self, what: str, code: int | None = None, *, text: str | None = None,
                 result: int | None = None) -> None:
        self.what = what
        self.code = code
        self.result = result
        self.iom_status = bytes(16)
        self.text = text if text is not None else (status_text(code) if code is not None else "failed")
        super().__init__(str(self))

    @property
    def port(self) -> int | None:
        """The IOM port (255: the MM) a per-port code names, else None."""
        if self.code is None or status_class(self.code) not in _PER_PORT:
            return None
        return status_port(self.code)

    def __str__(self) -> str:
        if self.code is not None:
            return f"{self.what}: {self.text} (0x{self.code:03X})"
        return f"{self.what}: {self.text}"

    def __reduce__(self) -> tuple[Any, ...]:  # keeps the class, code and text when the error crosses processes
        return (_rebuild, (type(self), self.what, self.code, self.text, self.result))


def _rebuild(cls: type[Q77Error], what: str, code: int | None, text: str, result: int | None) -> Q77Error:
    return cls(what, code, text=text, result=result)


class ArgumentError(Q77Error, ValueError):
    """A bad argument (port, channel, type, count, NaN): nothing was sent."""


class Q77TimeoutError(Q77Error, TimeoutError):
    """No matching answer arrived within the time-out, after every retry."""


class OfflineError(Q77Error, ConnectionError):
    """The MM session is not open or is being closed, or the MM could not be brought online."""


class SendError(Q77Error, ConnectionError):
    """The command datagram could not be sent."""


class ModuleMissingError(Q77Error):
    """No IOM of a known model is registered at the port."""


class WrongModuleError(Q77Error):
    """Another IOM model is registered at the port."""


class ResponseError(Q77Error):
    """The answer did not match the command; no value was written."""


class ModuleFlagError(Q77Error):
    """A module reported an error flag with its answer; the values were written, but may be suspect."""


class CommFlagError(ModuleFlagError):
    """The module's communication-error flag: its data are suspect."""


class ResetFlagError(ModuleFlagError):
    """The module (or the MM, port 255) has been reset since its flag was cleared: it lost its settings."""


class StaleValueError(Q77Error):
    """A value that could be wrong: the module no longer holds the settings this object gave it."""


class ComRejectedError(Q77Error):
    """The MM rejected a COM command; result holds the COM status byte."""


class OpenError(Q77Error):
    """Q77_DriverOpen or Q77_BoardOpen failed; result holds its result code."""


_PER_PORT = (0x400, 0x600, 0x700, 0x800, 0x900, 0xC00)
_BY_CLASS: dict[int, type[Q77Error]] = {
    0x400: ResponseError, 0x500: OfflineError, 0x600: ModuleMissingError, 0x700: WrongModuleError,
    0x800: CommFlagError, 0x900: ResetFlagError, 0xA00: Q77TimeoutError, 0xB00: SendError,
    0xC00: ModuleFlagError, 0xD00: ArgumentError,
}


def error_class(code: int) -> type[Q77Error]:
    """The exception class for a status code."""
    return _BY_CLASS.get(status_class(code), Q77Error)


def error_for(what: str, code: int, *, calibration_store: bool = False) -> Q77Error:
    """The exception for a failed status code, of its class, with the library's words."""
    return error_class(code)(what, code, text=status_text(code, calibration_store=calibration_store))


def check(status: int, what: str, *, calibration_store: bool = False) -> None:
    """Raises the error of its class for any status but success."""
    if status != 0:
        raise error_for(what, status, calibration_store=calibration_store)
