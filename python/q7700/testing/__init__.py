"""Testing with simulated racks: SimulatedRack, and the pytest plugin of this module.

Loaded by its entry point once the package is installed, or with
`pytest -p q7700.testing`, it offers the fixtures q7700_sim, q7700_mm and
q7700_rack (the rack to serve; also the marker @pytest.mark.q7700_rack(...)),
the marker q7700_attach (q7700_mm attaches instead of registering) and the
option --q7700-addresses NETWORK (or $Q7700_TEST_ADDRESSES) for the block
the simulated MMs are served on. Without a q7700-sim the tests that need
one are skipped, with the reason.
"""
from .console import Console, ConsoleError
from .simulator import SimulatedRack, SimulatorError

try:
    import pytest  # noqa: F401
except ImportError:  # SimulatedRack works without pytest
    pass
else:
    from .plugin import pytest_addoption, pytest_configure, q7700_mm, q7700_rack, q7700_sim  # noqa: F401

__all__ = ["Console", "ConsoleError", "SimulatedRack", "SimulatorError"]
