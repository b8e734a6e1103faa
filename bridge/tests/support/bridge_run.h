// q77-bridge run as a program with a configuration file of the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_broker.h"

namespace q77bridge::testing {

class BridgeRun {
 public:
  // Writes configText to dir/bridge.toml and starts the bridge on it.
  BridgeRun(const TempDir& dir, const std::string& configText, const std::vector<std::string>& environment = {});
  ~BridgeRun();
  ChildProcess& process() { return *process_; }
  std::string out() const;
  std::string err() const;
  // SIGTERM, and its exit code (empty when it did not end within 10 s).
  std::optional<int> terminate();

 private:
  const TempDir& dir_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace q77bridge::testing
