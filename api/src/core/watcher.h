// The session's watcher: one thread that does, on time, the resends and
// time-outs of exchanges sent on their callers' threads that nobody waits
// for. It sleeps until the earliest try deadline it knows.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

bool startWatcher(MmSession& session);
// Stops and joins it, once every exchange on the wire has ended; does nothing
// when it does not run.
void stopWatcher(MmSession& session);
// Wakes it when deadline (an exchange just handed over) comes before the one it sleeps until.
void showDeadline(MmSession& session, std::int64_t deadline);

}  // namespace q77
