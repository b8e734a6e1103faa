"""Transactions as with blocks: one datagram per batch, values after the run, nothing leaked."""
import ctypes

import pytest

import q7700

POOL = 20  # transactions per MM


def test_a_batch_is_one_exchange_and_delivers_every_value(q7700_mm):
    relay, dio = q7700.Relay7785(q7700_mm, 7), q7700.Digital7729(q7700_mm, 3)
    before = q7700_mm.statistics().sent
    with q7700_mm.transaction() as t:
        relay.set_outputs(0x0F, tx=t)
        dio.set_outputs(0x1234, tx=t)
        relays = relay.outputs(tx=t)
        version = t.firmware_version(3)
        link = t.link_status()
        with pytest.raises(RuntimeError):
            relays.value  # not run yet
    assert (relays.value, version.value, link.value) == (0x0F, 0x0100, 0x00FF)
    assert q7700_mm.statistics().sent == before + 1
    assert t.iom_status == bytes(16)


@pytest.mark.parametrize("how", ["exception in the block", "failing action", "dropped half-built"])
def test_no_transaction_is_leaked(q7700_mm, how):
    before = q7700_mm.statistics().sent
    for _ in range(POOL + 5):
        if how == "exception in the block":
            with pytest.raises(KeyError):
                with q7700_mm.transaction() as t:
                    t.nop(3)
                    raise KeyError("boom")
        elif how == "failing action":
            with pytest.raises(q7700.Q77Error):
                with q7700_mm.transaction() as t:
                    t.append("Q77_Sched7785_GetInputs", 3, t.buffer(ctypes.c_uint8))  # 3 holds a 7729
        else:
            q7700_mm.transaction().nop(3)
    assert q7700_mm.statistics().sent == before  # nothing went out
    assert q7700_mm.interlocks() == 0  # and the pool still gives a transaction


def test_started_transactions_overlap(q7700_mm):
    ts = [q7700_mm.transaction() for _ in range(4)]
    versions = [t.firmware_version(port) for t, port in zip(ts, range(4))]
    for t in ts:
        t.start()
    for t in ts:
        t.wait()
    assert [v.value for v in versions] == [0x0102, 0x0102, 0x0100, 0x0100]
    with pytest.raises(RuntimeError):
        ts[0].wait()  # a second finish would give back a transaction no longer ours


def test_unchecked_transaction_reports_its_status(q7700_mm, q7700_sim):
    q7700_sim.console.flags(3, 0x80)  # the 7729's reset flag
    with q7700_mm.transaction(check=False) as t:
        inputs = q7700.Digital7729(q7700_mm, 3).inputs(tx=t)
    assert t.status == 0x903
    assert t.iom_status[3] == 0x80
    assert inputs.value == 0  # the handlers ran despite the flag


def test_the_trace_callback_sees_the_exchange_of_a_batch(q7700_mm):
    from q7700 import capi
    seen = []

    def record(datagram, _user):
        d = datagram.contents
        seen.append((d.direction, d.remotePort, bytes(d.data[:d.length])))

    callback = capi.TRACE_CALLBACK(record)  # kept alive until the trace is off again
    capi.Q77_SetTraceCallback(callback, None)
    try:
        with q7700_mm.transaction() as t:
            t.nop(3)
    finally:
        capi.Q77_SetTraceCallback(capi.TRACE_CALLBACK(), None)
    directions = [direction for direction, _, _ in seen]
    assert directions == [q7700.Q77_TRACE_SENT, q7700.Q77_TRACE_RECEIVED]
    assert all(port == 10000 for _, port, _ in seen)
    assert all(len(data) > 0 for _, _, data in seen)
