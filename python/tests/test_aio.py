"""q7700.aio: transactions of several MMs overlap on one event loop, which keeps serving meanwhile."""
import asyncio
import time
from pathlib import Path

import pytest

import q7700
from q7700 import aio

FOUR_MMS = Path(__file__).parent / "racks" / "four_mms.toml"
ROUNDS = 25  # reads per MM and run
DELAY_MS = 5  # the simulated MMs' answer delay: a network farther than loopback


@pytest.fixture
def four_mms(q7700_sim):
    with q7700.Driver(4) as driver:
        mms = [driver.open_mm(address) for address in q7700_sim.addresses]
        for number, mm in enumerate(mms):
            mm.register()
            q7700.Relay7785(mm, 2).set_outputs(1 << number)  # each MM's own value, to tell answers apart
        yield mms


def sequential(mms) -> tuple[list[list[int]], float]:
    relays = [q7700.Relay7785(mm, 2) for mm in mms]
    start = time.perf_counter()
    values = [[relay.outputs() for _ in range(ROUNDS)] for relay in relays]
    return values, time.perf_counter() - start


async def concurrent(mms) -> tuple[list[list[int]], float]:
    relays = [aio.AsyncMm(mm).module(q7700.Relay7785(mm, 2)) for mm in mms]

    async def reads(relay):
        return [await relay.outputs() for _ in range(ROUNDS)]
    start = time.perf_counter()
    values = await asyncio.gather(*(reads(relay) for relay in relays))
    return values, time.perf_counter() - start


@pytest.mark.parametrize("q7700_rack", [FOUR_MMS])
@pytest.mark.parametrize("delay_ms", [0, DELAY_MS])
def test_several_mms_read_concurrently_from_one_loop(q7700_sim, four_mms, delay_ms, capsys):
    for address in q7700_sim.addresses:
        q7700_sim.console.select_mm(address)
        q7700_sim.console.fault("delay", delay_ms)
    before = [mm.statistics().sent for mm in four_mms]
    one_by_one, serial_s = sequential(four_mms)
    together, loop_s = asyncio.run(concurrent(four_mms))
    expected = [[1 << number] * ROUNDS for number in range(4)]
    assert one_by_one == expected
    assert together == expected  # every answer reached the MM's own caller
    assert [mm.statistics().sent - b for mm, b in zip(four_mms, before)] == [2 * ROUNDS] * 4
    count = 4 * ROUNDS
    with capsys.disabled():
        print(f"\nq7700.aio, 4 MMs x {ROUNDS} reads, answer delay {delay_ms} ms: one after another "
              f"{count / serial_s:.0f} transactions/s, from one event loop {count / loop_s:.0f} transactions/s")


@pytest.mark.parametrize("q7700_rack", [FOUR_MMS])
def test_the_loop_serves_other_mms_while_one_answer_is_out(q7700_sim, four_mms):
    silent, other = four_mms[0], four_mms[1]
    q7700_sim.console.select_mm(silent.address)
    q7700_sim.console.offline(True)

    async def scenario():
        slow = aio.AsyncMm(silent)
        waiting = asyncio.create_task(slow.run(lambda t: t.firmware_version(3)))
        await asyncio.sleep(0)  # let it start
        assert not waiting.done()
        for _ in range(5):  # the loop goes on: another MM answers five times over
            assert await aio.AsyncMm(other).interlocks() == 0
        assert not waiting.done()  # still out: its MM has not answered a single try
        q7700_sim.console.offline(False)  # the next retry is answered
        return await waiting

    silent.timeout, silent.retries = 0.5, 20
    assert asyncio.run(scenario()) == 0x0100


@pytest.mark.parametrize("q7700_rack", [FOUR_MMS])
def test_async_failures_and_batches(q7700_sim, four_mms):
    mm = four_mms[0]
    amm = aio.AsyncMm(mm)
    digital = amm.module(q7700.Digital7729(mm, 3))

    async def scenario():
        async with amm.transaction() as t:
            q7700.Digital7729(mm, 3).set_outputs(0x1234, tx=t)
            bits = q7700.Digital7729(mm, 3).inputs(tx=t)
            version = t.firmware_version(2)
        assert (bits.value, version.value) == (0x1234, 0x0100)
        assert await digital.outputs() == 0x1234
        with pytest.raises(AttributeError, match="no asyncio form"):
            digital.set_output  # reads first, then writes: two transactions
        with pytest.raises(ValueError):
            await digital.set_outputs(1 << 16)
        q7700_sim.console.select_mm(mm.address)
        q7700_sim.console.offline(True)
        mm.timeout, mm.retries = 0.1, 0
        with pytest.raises(q7700.Q77TimeoutError):
            await amm.interlocks()
        sent = mm.statistics().sent
        with pytest.raises(KeyError):
            async with amm.transaction() as t:
                t.nop(3)
                raise KeyError("abandoned")
        assert mm.statistics().sent == sent  # nothing went out

    asyncio.run(scenario())
