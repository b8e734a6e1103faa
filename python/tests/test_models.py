"""Every model's main calls through the Pythonic layer, against the default simulated rack.

The default rack: 7741 at port 0, 7723 at 1, 7727 at 2, 7729 at 3, 7746 at 4,
7762 at 5, 7768 at 6, 7785 at 7 (sim/racks/default.toml).
"""
import time

import pytest

import q7700

DIGITAL = [(q7700.Digital7723, 1, 0xA5_0000_3C81), (q7700.Digital7727, 2, 0x96), (q7700.Digital7729, 3, 0xA53C)]


@pytest.mark.parametrize("cls, port, bits", DIGITAL, ids=lambda v: getattr(v, "__name__", None))
def test_digital_outputs_read_back_as_inputs_until_forced(q7700_mm, q7700_sim, cls, port, bits):
    dio = cls(q7700_mm, port)
    dio.set_outputs(bits)
    assert (dio.outputs(), dio.inputs()) == (bits, bits)
    dio.set_output(0, False)
    assert dio.outputs() == bits & ~1
    size = cls.CHANNELS // 8
    q7700_sim.console.set_inputs(port, *([0x00] * (size - 1) + [0x80]))
    assert dio.inputs() == 1 << (cls.CHANNELS - 1)  # the last channel: bit 7 of the last byte


@pytest.mark.parametrize("cls, port, bits", DIGITAL, ids=lambda v: getattr(v, "__name__", None))
def test_digital_pwm_modes_and_ratios(q7700_mm, cls, port, bits):
    dio = cls(q7700_mm, port)
    dio.set_modes(0b101)
    dio.set_pwm_ratio(2, 10, 20)
    assert dio.modes() == 0b101
    assert dio.pwm_ratio(2) == (10, 20)
    with pytest.raises(ValueError):
        dio.pwm_ratio(cls.CHANNELS)


def test_relays_switch_and_read_back(q7700_mm, q7700_sim):
    relay = q7700.Relay7785(q7700_mm, 7)
    relay.set_outputs(0x81)
    relay.set_output(3, True)
    assert relay.outputs() == 0x89
    assert "outputs 89" in q7700_sim.console.outputs(7)
    q7700_sim.console.set_inputs(7, 0x42)
    assert relay.inputs() == 0x42


def test_7741_reads_thermocouple_volts_and_its_own_output(q7700_mm):
    analog = q7700.Analog7741(q7700_mm, 0)
    types = [q7700.InputType.RANGE_10V] * 16
    types[0] = q7700.InputType.TC_K
    analog.set_input_types(types)
    assert analog.input_types() == types
    # The first read of a fresh object: the calibration is read before it (without, the
    # simulated board's own gain puts the 1.234567 V input about 2 mV off).
    values = analog.inputs()
    assert analog.calibrated
    assert values[0] == pytest.approx(500.0, abs=3.0)
    assert values[3] == pytest.approx(1.234567, abs=0.0005)
    analog.set_output(0, 2.5)  # input 5 is wired to output 0
    assert analog.output(0) == pytest.approx(2.5, abs=0.001)
    assert analog.input(5) == pytest.approx(2.5, abs=0.002)
    analog.set_temperature_units(fahrenheit=True)
    assert analog.input(0) == pytest.approx(932.0, abs=6.0)


def test_7741_eeprom_write_reads_back(q7700_mm):
    analog = q7700.Analog7741(q7700_mm, 0)
    analog.set_eeprom_byte(200, 0x5A)
    assert analog.eeprom_byte(200) == 0x5A


def test_7746_calibrates_and_a_new_object_restores_what_was_saved(q7700_mm, q7700_sim):
    strain = q7700.Strain7746(q7700_mm, 4)
    assert strain.restored == [False] * 4  # the EEPROM starts erased: defaults kept
    # Channel 0 carries 12.5 of 100 on a 2 mV/V cell with 0.02 mV/V zero offset, at 3 V excitation.
    assert strain.values()[0] == pytest.approx((0.02 + 2.0 * 0.125) * 3.0 / 25.0, abs=1e-4)
    q7700_sim.console.set(4, "ch0_load", 0)
    strain.register_zero(0, samples=4)
    q7700_sim.console.set(4, "ch0_load", 50)
    strain.register_span(0, 50.0, samples=4)
    assert strain.values()[0] == pytest.approx(50.0, abs=0.1)
    strain.save_calibration(0)

    q7700_mm.reset_iom(4)  # a fresh registration resets the library's calibration...
    assert q7700.Strain7746(q7700_mm, 4, restore=False).calibration(0) == (0.0, 1.0, 0.0)
    again = q7700.Strain7746(q7700_mm, 4)  # ...and a new object loads it from the module
    assert again.restored == [True, False, False, False]
    assert again.calibration(0) == strain.calibration(0)
    assert again.values()[0] == pytest.approx(50.0, abs=0.1)


def test_7746_samples_carry_words_and_counters(q7700_mm):
    strain = q7700.Strain7746(q7700_mm, 4)
    samples = strain.samples()
    assert len(samples.words) == len(samples.counters) == 4
    assert q7700.modules.strain.fraction(samples.words[0]) == pytest.approx(0.0324, abs=1e-4)


@pytest.mark.parametrize("cls, port, channel", [(q7700.Counter7762, 5, 0), (q7700.Counter7768, 6, 0)])
def test_counter_encoder_counts_up_and_settings_are_kept(q7700_mm, cls, port, channel):
    counter = cls(q7700_mm, port)
    counter.set_mode_encoder(channel, clock_mode=3)
    first = counter.latched_counts(channel)
    time.sleep(0.02)
    assert counter.latched_counts(channel) > first  # a forward shaft counts up
    counter.set_common_control(100, 1)
    counter.set_preload(channel, 1, 123456)
    assert counter.common_control() == (49, 1)
    assert counter.preload(channel, 1) == 123456
    assert counter.status(channel) & 0x01  # counting


def test_7762_channels_are_apart(q7700_mm):
    counter = q7700.Counter7762(q7700_mm, 5)
    counter.set_preload(2, 0, 11)
    counter.set_preload(3, 0, 22)
    assert (counter.preload(2, 0), counter.preload(3, 0)) == (11, 22)
    with pytest.raises(ValueError):
        counter.mode(channel=4)


def test_7768_output_generator_reaches_the_module(q7700_mm, q7700_sim):
    counter = q7700.Counter7768(q7700_mm, 6)
    counter.set_amplitude(77)
    counter.set_output_frequency(1000)
    counter.set_output_enabled()
    assert "amplitude = 77" in q7700_sim.console.get(6, "amplitude")
    assert "output_frequency = 1000" in q7700_sim.console.get(6, "output_frequency")
    assert "output_enable = 1" in q7700_sim.console.get(6, "output_enable")


def test_com_port_loops_back_and_takes_what_the_line_brings(q7700_mm, q7700_sim):
    com = q7700_mm.com(1)
    assert com.open() & q7700.Q77_COM_OPEN
    com.set_mode(baud=115200)
    com.send(b"hello")
    deadline = time.monotonic() + 2
    while com.rx_count() < 5 and time.monotonic() < deadline:
        time.sleep(0.01)
    assert com.receive() == b"hello"
    q7700_sim.console.com(1, "receive", "abc")
    assert com.receive() == b"abc"
    com.close()
    with pytest.raises(q7700.ComRejectedError, match="rejected"):
        com.send(b"x")


def test_com_port_is_file_like(q7700_mm, q7700_sim):
    with q7700_mm.com(2, timeout=2.0) as com:  # opened on entering
        assert com.is_open
        assert com.write(b"first line\nsecond\nthird") == 23  # the simulated line loops it back
        assert com.readline() == b"first line\n"
        assert com.in_waiting == 12  # what readline took in beyond its line counts as waiting
        assert com.read(3) == b"sec"
        assert com.readline() == b"ond\n"
        com.timeout = 0.05  # no line end comes: what there is, once the time-out has passed
        assert com.readline() == b"third"
        com.timeout = 0  # nothing waiting: at once, empty
        assert com.read(4) == b"" and com.readline() == b"" and com.in_waiting == 0
        q7700_sim.console.com(2, "receive", "xyz")
        com.timeout = 2.0
        assert com.read(3) == b"xyz"
        with pytest.raises(ValueError):
            com.timeout = -1
    assert not com.is_open
    with pytest.raises(q7700.ComRejectedError):  # closed on leaving
        com.write(b"x")


def test_mm_is_a_context_manager_that_closes_its_session(q7700_sim):
    with q7700.Driver() as driver:
        with driver.open_mm(q7700_sim.address, timeout=0.5) as mm:
            assert mm.is_open and mm.timeout == 0.5
            mm.attach()
            assert mm.product_ids[7] == 7785
        assert not mm.is_open
        for call in (mm.statistics, mm.interlocks, mm.attach):
            with pytest.raises(q7700.OfflineError):
                call()
        again = driver.open_mm(q7700_sim.address)  # the board handle is free again
        assert again.hbd == mm.hbd


def test_mm_interlocks_watchdog_link_and_statistics(q7700_mm, q7700_sim):
    q7700_sim.console.interlocks(0x15)
    assert q7700_mm.interlocks() == 0x15
    q7700_mm.set_watchdog(5.0)
    assert "watchdog 50" in q7700_sim.console.show()
    assert q7700_mm.link_status() == 0x00FF
    assert q7700_mm.firmware_version() == 0x0105
    before = q7700_mm.statistics()
    q7700_mm.nop()
    after = q7700_mm.statistics()
    assert (after.sent - before.sent, after.received - before.received) == (1, 1)


def test_registration_follows_the_rack(q7700_mm, q7700_sim):
    assert q7700_mm.product_ids[:8] == [7741, 7723, 7727, 7729, 7746, 7762, 7768, 7785]
    assert isinstance(q7700_mm.module(7), q7700.Relay7785)
    q7700_sim.console.unplug(7)
    q7700_sim.console.plug(9, 7729)
    ids = q7700_mm.register()
    assert (ids[7], ids[9], q7700_mm.iom_count) == (0, 7729, 8)
