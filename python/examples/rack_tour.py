#!/usr/bin/env python3
"""A tour of a rack from Python: the IOM map, a thermocouple, relays, digital I/O, a load cell,
an encoder and a COM port. Usage: rack_tour.py [MM address, default 127.0.0.2]

Against the simulator's default rack:
    build/default/bin/q7700-sim --rack sim/racks/default.toml --no-console &
    PYTHONPATH=python python3 python/examples/rack_tour.py
"""
import sys
import time

import q7700


def first(mm, cls):
    """The rack's first module of cls's model, or None."""
    port = next((p for p, model in enumerate(mm.product_ids) if model in cls.MODELS), None)
    return None if port is None else cls(mm, port)


def main(address: str) -> None:
    with q7700.Driver() as driver, driver.open_mm(address) as mm:
        mm.register()
        print(f"MM {address}: firmware {q7700.firmware_text(mm.firmware_version())}, {mm.iom_count} IOMs, "
              f"library {q7700.Driver.version()}")
        for port, model in enumerate(mm.product_ids):
            if model:
                print(f"  port {port:2}: {model}, firmware {q7700.firmware_text(mm.firmware_version(port))}")

        if analog := first(mm, q7700.Analog7741):
            analog.set_input_type(0, q7700.InputType.TC_K)
            print(f"7741 port {analog.port}: input 0 (type K) {analog.input(0):.1f} °C")
        if relay := first(mm, q7700.Relay7785):
            relay.set_outputs(0x81)
            print(f"7785 port {relay.port}: relays 0x{relay.outputs():02X}")
        if digital := first(mm, q7700.Digital7729):
            digital.set_outputs(0xA53C)
            print(f"7729 port {digital.port}: outputs 0x{digital.outputs():04X}, inputs 0x{digital.inputs():04X}")
        if strain := first(mm, q7700.Strain7746):
            print(f"7746 port {strain.port}: channel 0 reads {strain.value(0):.6f} of full scale")
        if counter := first(mm, q7700.Counter7762):
            counter.set_mode_encoder(0, clock_mode=3)  # quadrature x4
            time.sleep(0.1)
            print(f"7762 port {counter.port}: channel 0 counted {counter.latched_counts(0)} edges in about 0.1 s")

        with mm.com(1, timeout=1.0) as com:  # opened here, closed on leaving
            com.write(b"hello")
            back = com.read(5)  # the simulated line loops it back
            print(f"COM1: {len(back)} bytes back: {back!r}")
        sent, received, retries = mm.statistics()
        print(f"statistics: sent {sent}, received {received}, retries {retries}")


if __name__ == "__main__":
    try:
        main(sys.argv[1] if len(sys.argv) > 1 else "127.0.0.2")
    except q7700.Q77Error as e:
        sys.exit(f"rack_tour: {e}")
