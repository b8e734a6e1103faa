"""The pytest fixtures: q7700_sim (a simulated rack) and q7700_mm (its MM, open and bound)."""
from __future__ import annotations

from typing import Iterator

import pytest

from .. import _locate
from ..driver import Driver, Mm
from . import addresses
from .simulator import SimulatedRack

_RACK_MARKER = "q7700_rack"
_ATTACH_MARKER = "q7700_attach"
RackArgument = str | None


def pytest_addoption(parser: pytest.Parser) -> None:
    """The plugin's option: the address block of the simulated MMs."""
    parser.getgroup("q7700").addoption(
        "--q7700-addresses", metavar="NETWORK", default=None,
        help=f"address block for simulated MMs, such as 127.42.0.0/16 (default: ${addresses.ENVIRONMENT}, "
             "else 127.255.B.0/24 from the process id)")


def pytest_configure(config: pytest.Config) -> None:
    """Registers the markers and takes the address block."""
    config.addinivalue_line(
        "markers", f"{_RACK_MARKER}(rack): the rack q7700_sim serves: TOML text, or a rack file's path")
    config.addinivalue_line(
        "markers", f"{_ATTACH_MARKER}: q7700_mm attaches to the IOMs (changing no module) instead of registering")
    try:
        addresses.configure(config.getoption("--q7700-addresses"))
    except ValueError as e:
        raise pytest.UsageError(str(e)) from None


@pytest.fixture
def q7700_rack(request: pytest.FixtureRequest) -> RackArgument:
    """The rack for q7700_sim: the test's q7700_rack marker, else the default rack (None).

    Override this fixture, or parametrize it, to give a module's tests a rack of their own.
    """
    marker = request.node.get_closest_marker(_RACK_MARKER)
    return marker.args[0] if marker else None


@pytest.fixture
def q7700_sim(q7700_rack: RackArgument, tmp_path: object) -> Iterator[SimulatedRack]:
    """A q7700-sim serving the rack on free addresses of its own, up and answering.

    It yields a SimulatedRack: .address (the first MM's), .addresses, .console
    (plug, unplug, set_inputs, fault, run(...)), .pid. It is stopped by its
    process id when the test ends, passed or failed. Without a q7700-sim
    (neither $Q7700_SIM, the tree's build nor PATH has one) the test is skipped.
    """
    if _locate.simulator_program() is None:
        pytest.skip("no q7700-sim found: set Q7700_SIM to its path, build the tree, or install q7700-tools")
    sim = SimulatedRack(q7700_rack, workdir=str(tmp_path))
    try:
        yield sim
    finally:
        sim.stop()


@pytest.fixture
def q7700_mm(q7700_sim: SimulatedRack, request: pytest.FixtureRequest) -> Iterator[Mm]:
    """An open Mm of q7700_sim's first MM, its IOMs registered (with the q7700_attach marker:
    attached, so that no module is changed); the driver is closed after the test."""
    with Driver(len(q7700_sim.addresses)) as driver:
        mm = driver.open_mm(q7700_sim.address)
        if request.node.get_closest_marker(_ATTACH_MARKER):
            mm.attach()
        else:
            mm.register()
        yield mm
