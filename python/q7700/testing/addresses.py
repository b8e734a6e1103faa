"""Loopback addresses for simulated MMs of Python tests.

The block comes from the pytest option --q7700-addresses or the variable
Q7700_TEST_ADDRESSES (an IPv4 network such as 127.42.0.0/16, or one address
a.b.c.d for a /24 from there); without either, 127.255.B.0/24 with B from
this process's id, since the C++ test processes serve on 127.A.B.x with
A = 1..254 and people use 127.0.0.x. An address is handed out only when all
of its UDP ports 10000 to 10004 can be bound, which also skips one another
process still serves (and any address this machine does not have). When the
block has no free address, the rest of 127.255.0.0/16 is tried.
"""
from __future__ import annotations

import ipaddress
import os
import socket
import threading

FIRST_PORT, LAST_PORT = 10000, 10004  # frames, then COM ports 1..4
ENVIRONMENT = "Q7700_TEST_ADDRESSES"
FALLBACK = ipaddress.IPv4Network("127.255.0.0/16")
_MOST_TRIED = 1024  # addresses probed per call, at most

_lock = threading.Lock()
_block: ipaddress.IPv4Network | None = None
_next = 0  # the next host of the block to try


def parse_block(text: str) -> ipaddress.IPv4Network:
    """127.42.0.0/16, or 127.42.0.1 for 127.42.0.0/24; ValueError for anything else."""
    try:
        if "/" in text:
            return ipaddress.IPv4Network(text.strip(), strict=False)
        return ipaddress.IPv4Network(f"{text.strip()}/24", strict=False)
    except ValueError as e:
        raise ValueError(f"address block {text!r}: {e} (give a.b.c.d/n)") from None


def configure(block: str | None) -> None:
    """Sets the block later addresses come from (None: $Q7700_TEST_ADDRESSES, else the default)."""
    global _block, _next
    text = block or os.environ.get(ENVIRONMENT)
    with _lock:
        _block = parse_block(text) if text else None
        _next = 0


def block() -> ipaddress.IPv4Network:
    """The block addresses are handed out from."""
    if _block is not None:
        return _block
    if os.environ.get(ENVIRONMENT):
        return parse_block(os.environ[ENVIRONMENT])
    return ipaddress.IPv4Network(f"127.255.{os.getpid() % 256}.0/24")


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


def _nth_host(network: ipaddress.IPv4Network, n: int) -> ipaddress.IPv4Address:
    """Host n (wrapping) of network, skipping its network and broadcast addresses where it has them."""
    if network.prefixlen >= 31:
        return network[n % network.num_addresses]
    return network[1 + n % (network.num_addresses - 2)]


def _host_count(network: ipaddress.IPv4Network) -> int:
    return network.num_addresses if network.prefixlen >= 31 else network.num_addresses - 2


def free_loopback_address() -> str:
    """An address of the block nobody serves now; each call gives another one."""
    global _next
    with _lock:
        network = block()
        for _ in range(min(_host_count(network), _MOST_TRIED)):
            address = _nth_host(network, _next)
            _next += 1
            if ports_free(str(address)):
                return str(address)
        # The block is full: any free address of the fallback block outside it.
        for n in range(min(_host_count(FALLBACK), _MOST_TRIED * 16)):
            address = _nth_host(FALLBACK, n + os.getpid())
            if address not in network and ports_free(str(address)):
                return str(address)
    raise RuntimeError(f"no free address in {network} (nor in {FALLBACK}): set {ENVIRONMENT} or --q7700-addresses")
