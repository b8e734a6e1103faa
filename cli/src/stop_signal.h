// Ctrl+C for every command. SIGINT and SIGTERM (and SIGUSR1, the wake-up of
// the waits below) are blocked in every thread from the start, so no wait
// inside the library is cut short by them. Blocking library calls run on a
// thread of their own while the main thread waits for them or for a stop
// signal, whichever comes first: a stop ends the run at once, the library's
// call is left behind (and the driver is not closed after it).
#pragma once

#include <functional>
#include <stdexcept>

namespace q77cli {

// A stop signal arrived while the run waited.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Blocks the stop signals in the calling thread and in every thread it starts later.
void catchStopSignals();
// True once SIGINT or SIGTERM has arrived.
bool stopRequested();
// Sleeps up to ms milliseconds; returns false, early, when a stop arrives.
bool sleepUnlessStopped(int ms);

// Runs work on a thread of its own and waits for its end. Returns true when
// it ended (rethrowing what it threw), false when limitMs (>= 0) passed first;
// throws Interrupted when a stop arrived first. Either way a call not ended is
// left behind and workAbandoned() becomes true.
bool runInterruptibly(const std::function<void()>& work, int limitMs = -1);
// True once runInterruptibly left a call behind: the driver must not be closed.
bool workAbandoned();

}  // namespace q77cli
