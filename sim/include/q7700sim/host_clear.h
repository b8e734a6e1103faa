// For tests that start from a rack a host has already brought online: every
// MM and module powers up with its reset flag set, as hardware does, and this
// clears the flags the way a host does over the wire (0xF2 with 0x80 to the
// MM and to every port), so a test that is about something else starts from
// clear status bytes.
#pragma once

#include "q7700sim/simulator.h"

namespace q7700sim::testing {

// One clearing datagram per MM, answered in process (nothing is sent, no
// statistics of a host change). Call it before any hook or fault is set:
// the observer, the hooks and a remembered stale answer would see it.
void clearResetFlagsAsHost(Simulator& simulator);

}  // namespace q7700sim::testing
