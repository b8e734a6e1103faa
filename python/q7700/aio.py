"""asyncio versions of the transactions and of the module calls, on the library's stepwise execution.

    amm = q7700.aio.AsyncMm(mm)
    relay = amm.module(q7700.Relay7785(mm, 7))
    await relay.set_outputs(0x81)
    bits = await relay.outputs()
    async with amm.transaction() as t:         # several actions in one datagram
        version = t.firmware_version(3)
    print(version.value)

A transaction is started on the event loop (Q77_SchedExecuteStart sends
nothing itself: the library's I/O workers do) and waited for
(Q77_SchedExecuteWait) on a thread of this module's own pool, so the loop
goes on serving other tasks, other MMs among them, while the answer is out.
The values are written and the transaction finished on the loop again.
Up to four transactions of one MM are on the wire at once; several MMs
overlap freely. Calls that run transactions of their own inside the library
(the 7746's calibration routines, the COM calls, attach and register) are
not offered here: run them with asyncio.to_thread if they must not block.
"""
from __future__ import annotations

import asyncio
import concurrent.futures
import functools
import inspect
import threading
from types import TracebackType
from typing import Any, Awaitable, Callable, TypeVar

from . import capi
from .constants import Q77_ERR_PENDING
from .driver import Mm
from .errors import ResetFlagError
from .modules.base import Module
from .transaction import Pending, Transaction

T = TypeVar("T")

_LOOKS = 4  # turns of the loop a transaction looks for its answer before a thread waits for it
_WAITERS = 32  # threads that wait for answers; each pending transaction holds one while it waits
_pool: concurrent.futures.ThreadPoolExecutor | None = None
_pool_lock = threading.Lock()


def _waiters() -> concurrent.futures.ThreadPoolExecutor:
    global _pool
    with _pool_lock:
        if _pool is None:
            _pool = concurrent.futures.ThreadPoolExecutor(_WAITERS, thread_name_prefix="q7700-aio")
        return _pool


async def execute(t: Transaction) -> int:
    """Executes a built transaction without blocking the event loop; returns (or raises) its status.

    Cancelling the awaiting task does not cancel the exchange: the transaction
    is finished, and goes back to its pool, once its answer or time-out is in.
    """
    t.start()
    if t.started_status != 0:  # refused before anything was sent: finish at once
        return t.finish_started()
    for _ in range(_LOOKS):  # other tasks run, and start theirs, before this one looks for its answer
        await asyncio.sleep(0)
        if capi.Q77_SchedExecuteIsResponded(t.handle) != Q77_ERR_PENDING:  # a near MM: in already
            return t.finish_started()
    loop = asyncio.get_running_loop()
    waited = loop.run_in_executor(_waiters(), capi.Q77_SchedExecuteWait, t.handle)
    try:
        await asyncio.shield(waited)
    except asyncio.CancelledError:
        waited.add_done_callback(functools.partial(_finish_quietly, t))
        raise
    return t.finish_started()


def _finish_quietly(t: Transaction, _done: object) -> None:
    try:
        t.finish_started()
    except Exception:  # the caller is gone; nobody is left to see the failure
        pass


class AsyncTransaction:
    """An async with block around a Transaction: build it inside, it executes on leaving."""

    def __init__(self, transaction: Transaction) -> None:
        self.transaction = transaction

    async def __aenter__(self) -> Transaction:
        return self.transaction

    async def __aexit__(self, kind: type[BaseException] | None, error: BaseException | None,
                        trace: TracebackType | None) -> None:
        if kind is not None:
            self.transaction.abandon()
        else:
            await execute(self.transaction)


class AsyncMm:
    """The asyncio face of an Mm: transactions, the MM's reads, and module wrappers."""

    def __init__(self, mm: Mm) -> None:
        self.mm = mm

    def transaction(self, *, retries: int | None = None, timeout: float | None = None,
                    check: bool = True) -> AsyncTransaction:
        """async with amm.transaction() as t: ... (the arguments of Mm.transaction)."""
        return AsyncTransaction(self.mm.transaction(retries=retries, timeout=timeout, check=check))

    async def run(self, build: Callable[[Transaction], Pending[T]]) -> T:
        """Runs one transaction that build fills; returns the value of the Pending it returned."""
        async with self.transaction() as t:
            pending = build(t)
        return pending.value

    async def interlocks(self) -> int:
        """The five interlock inputs."""
        return await self.run(lambda t: t.interlocks())

    async def link_status(self) -> int:
        """The MM's link status word."""
        return await self.run(lambda t: t.link_status())

    async def firmware_version(self, port: int = 255) -> int:
        """The firmware version of the IOM at port (255: the MM)."""
        return await self.run(lambda t: t.firmware_version(port))

    async def product_id(self, port: int = 255) -> int:
        """The product ID the IOM at port (255: the MM) reports."""
        return await self.run(lambda t: t.product_id(port))

    async def nop(self, port: int = 255) -> None:
        """A no-operation to the IOM at port (255: the MM)."""
        async with self.transaction() as t:
            t.nop(port)

    def module(self, module: Module) -> AsyncModule:
        """An asyncio wrapper of one of this MM's module objects."""
        if module.mm is not self.mm:
            raise ValueError(f"{module!r} belongs to another MM")
        return AsyncModule(self, module)


class AsyncModule:
    """Every call of the wrapped module that takes tx= as a coroutine: await relay.outputs().

    Each call is one transaction of its own; for several in one datagram, use
    AsyncMm.transaction() and the module's own calls with tx=t.
    """

    def __init__(self, amm: AsyncMm, module: Module) -> None:
        self._amm = amm
        self.module = module

    def __getattr__(self, name: str) -> Callable[..., Awaitable[Any]]:
        method = getattr(self.module, name)
        if not callable(method) or "tx" not in inspect.signature(method).parameters:
            raise AttributeError(f"{type(self.module).__name__}.{name} has no asyncio form (it takes no tx=)")

        async def call(*args: Any, **kwargs: Any) -> Any:
            try:
                async with self._amm.transaction() as t:
                    result = method(*args, tx=t, **kwargs)
            except ResetFlagError as e:
                self.module._reset_seen(e)
                raise
            return result.value if isinstance(result, Pending) else None
        call.__name__ = name
        call.__doc__ = method.__doc__
        return call

    def __repr__(self) -> str:
        return f"AsyncModule({self.module!r})"
