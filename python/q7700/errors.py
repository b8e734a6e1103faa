"""Q77Error: a failed call, with the library's status code and its words."""
from __future__ import annotations

from . import capi


def status_text(code: int) -> str:
    """Q77_StatusText's words for a status code."""
    return capi.Q77_StatusText(code).decode()


class Q77Error(Exception):
    """A call that failed.

    code: the status code (Q77_ERR_...), or None for failures that have none
    (the network reset, a COM command the MM rejected, the open calls, whose
    result codes are kept in result). text: what the code means, from
    Q77_StatusText. what: the operation that failed.
    """

    def __init__(self, what: str, code: int | None = None, *, text: str | None = None, result: int | None = None):
        self.what = what
        self.code = code
        self.result = result
        self.text = text if text is not None else (status_text(code) if code is not None else "failed")
        super().__init__(str(self))

    def __str__(self) -> str:
        if self.code is not None:
            return f"{self.what}: {self.text} (0x{self.code:03X})"
        return f"{self.what}: {self.text}"

    def __reduce__(self):  # keeps code and text when the error crosses processes
        return (_rebuild, (self.what, self.code, self.text, self.result))


def _rebuild(what, code, text, result):
    return Q77Error(what, code, text=text, result=result)


def check(status: int, what: str) -> None:
    """Raises Q77Error for any status but success."""
    if status != 0:
        raise Q77Error(what, status)
