// Ctrl+C for the commands that run until it: the first SIGINT or SIGTERM
// sets a flag the loop checks and interrupts its wait.
#pragma once

namespace q77cli {

// Installs the handlers (without SA_RESTART, so a wait returns EINTR).
void catchStopSignals();
bool stopRequested();
// Sleeps up to ms milliseconds; returns early, false, when a stop arrives.
bool sleepUnlessStopped(int ms);

}  // namespace q77cli
