"""Loopback addresses for simulated MMs of Python tests.

The C++ test processes serve on 127.A.B.x with A = 1..254 (from their process
id) and people use 127.0.0.x, so Python tests take 127.255.B.x, B from this
process's id. An address is handed out only when all of its UDP ports 10000
to 10004 can be bound, which also skips one another process still serves.
"""
from __future__ import annotations

import itertools
import os
import socket
import threading

FIRST_PORT, LAST_PORT = 10000, 10004  # frames, then COM ports 1..4

_lock = threading.Lock()
_counter = itertools.count()


def ports_free(address: str) -> bool:
    """Whether this process could bind every port an MM at address serves."""
    sockets = []
    try:
        for port in range(FIRST_PORT, LAST_PORT + 1):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sockets.append(s)
            s.bind((address, port))
        return True
    except OSError:
        return False
    finally:
        for s in sockets:
            s.close()


def free_loopback_address() -> str:
    """A 127.255.B.x address nobody serves now; each call gives another one."""
    block = os.getpid() % 256
    with _lock:
        for _ in range(254 * 4):
            n = next(_counter)
            address = f"127.255.{(block + n // 254) % 256}.{n % 254 + 1}"
            if ports_free(address):
                return address
    raise RuntimeError("no free loopback address in 127.255.0.0/16")
