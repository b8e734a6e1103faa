/*
 * Writes the configuration into the test's folder and runs the bridge on it as a child process,
 * with its output going to files there. The output is read afresh on each call, so it can be
 * looked at while the bridge runs. The folder is held by reference and must outlive this object.
 */
#include "bridge_run.h"

#include <signal.h>

namespace q77bridge::testing {

BridgeRun::BridgeRun(const TempDir& dir, const std::string& configText, const std::vector<std::string>& environment)
    : dir_(dir) {
  const std::string config = dir.write("bridge.toml", configText);
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{BRIDGE_PROGRAM, "--config", config},
                                            dir.file("bridge.out"), dir.file("bridge.err"), environment);
}

// Asks for an orderly end first; if that takes over 10 s, destroying process_ afterwards kills the
// program.
BridgeRun::~BridgeRun() { terminate(); }

std::string BridgeRun::out() const { return readFile(dir_.file("bridge.out")); }
std::string BridgeRun::err() const { return readFile(dir_.file("bridge.err")); }

std::optional<int> BridgeRun::terminate() {
  process_->signal(SIGTERM);
  return process_->wait(std::chrono::seconds(10));
}

}  // namespace q77bridge::testing
