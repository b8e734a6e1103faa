"""The pytest fixtures: q7700_sim (a simulated rack) and q7700_mm (its MM, open and registered)."""
from __future__ import annotations

import pytest

from ..driver import Driver
from .simulator import SimulatedRack

_MARKER = "q7700_rack"


def pytest_configure(config) -> None:
    config.addinivalue_line(
        "markers", f"{_MARKER}(rack): the rack q7700_sim serves: TOML text, or a rack file's path")


@pytest.fixture
def q7700_rack(request):
    """The rack for q7700_sim: the test's q7700_rack marker, else the default rack (None).

    Override this fixture, or parametrize it, to give a module's tests a rack of their own.
    """
    marker = request.node.get_closest_marker(_MARKER)
    return marker.args[0] if marker else None


@pytest.fixture
def q7700_sim(q7700_rack, tmp_path):
    """A q7700-sim serving the rack on free loopback addresses of its own, up and answering.

    It yields a SimulatedRack: .address (the first MM's), .addresses, .console
    (plug, unplug, set_inputs, fault, run(...)), .pid. It is stopped by its
    process id when the test ends, passed or failed.
    """
    sim = SimulatedRack(q7700_rack, workdir=tmp_path)
    try:
        yield sim
    finally:
        sim.stop()


@pytest.fixture
def q7700_mm(q7700_sim):
    """An open Mm of q7700_sim's first MM, its IOMs registered; the driver is closed after the test."""
    with Driver(len(q7700_sim.addresses)) as driver:
        mm = driver.open_mm(q7700_sim.address)
        mm.register()
        yield mm
