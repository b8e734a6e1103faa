// Ctrl+C for the commands that run until it. SIGINT and SIGTERM are blocked
// before the driver starts its threads, so no wait inside the library is cut
// short by them; the command's loop looks for them between its steps.
#pragma once

namespace q77cli {

// Blocks SIGINT and SIGTERM; call it before opening the driver.
void catchStopSignals();
// True once SIGINT or SIGTERM has arrived.
bool stopRequested();
// Sleeps up to ms milliseconds; returns false, early, when a stop arrives.
bool sleepUnlessStopped(int ms);

}  // namespace q77cli
