// Test support: an in-process simulated rack on this process's loopback
// addresses with the driver open and one session per MM, a checked read of
// the statistics, and a capture of the library's debug lines.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "q7700sim/simulator.h"
#include "support/fake_network.h"

namespace q77test {

// An IOM of the given model at port.
inline q7700sim::ModuleConfig moduleAt(int port, int model, std::uint16_t firmware = 0x0100) {
  q7700sim::ModuleConfig module;
  module.port = port;
  module.model = model;
  module.firmware = firmware;
  return module;
}

struct RackOptions {
  int mmCount = 1;
  // modules[i]: the IOMs of MM i (may be shorter than mmCount).
  std::vector<std::vector<q7700sim::ModuleConfig>> modules;
  // loopbackAddress(firstAddressIndex + i) serves MM i.
  int firstAddressIndex = 0;
  // Open a board per MM (hbd i for MM i) right after the driver.
  bool openBoards = true;
  // The simulator's clock; null: the steady clock.
  std::shared_ptr<q7700sim::TimeSource> time;
  // The library reaches the simulator through a FakeNetwork instead of UDP,
  // and the simulator runs on the network's clock (time is then ignored).
  bool fakeNetwork = false;
  // Every MM and module powers up with its reset flag set; clear them at the
  // start as a host's network reset would (false: the flags as powered up).
  bool clearResetFlags = true;
};

// mmCount MMs whose boards the test opens itself.
inline RackOptions withClosedBoards(int mmCount) {
  RackOptions options;
  options.mmCount = mmCount;
  options.openBoards = false;
  return options;
}

// Starts the simulator, opens the driver for mmCount MMs and a board for each;
// the destructor closes the driver and then stops the simulator.
class SimulatedRack {
 public:
  explicit SimulatedRack(const RackOptions& options = {});
  ~SimulatedRack();
  SimulatedRack(const SimulatedRack&) = delete;
  SimulatedRack& operator=(const SimulatedRack&) = delete;

  q7700sim::Simulator& simulator() { return *simulator_; }
  q7700sim::MainModule& mm(int hbd = 0) { return simulator_->mm(addresses_.at(hbd)); }
  const std::string& address(int hbd = 0) const { return addresses_.at(hbd); }
  // The network in the test process (only with RackOptions::fakeNetwork).
  FakeNetwork& network() { return *network_; }
  // What Q77_BoardOpen returned for MM hbd (only when openBoards).
  std::uint32_t boardOpenResult(int hbd = 0) const { return boardResults_.at(hbd); }

 private:
  std::vector<std::string> addresses_;
  std::vector<std::uint32_t> boardResults_;
  std::unique_ptr<FakeNetwork> network_;
  std::unique_ptr<q7700sim::Simulator> simulator_;
};

// A test with one rack; override rackOptions() for another layout.
class RackTest : public ::testing::Test {
 protected:
  virtual RackOptions rackOptions() const { return {}; }
  void SetUp() override;
  void TearDown() override;
  SimulatedRack& rack() { return *rack_; }

 private:
  std::unique_ptr<SimulatedRack> rack_;
};

// Fixture Base with its rack on a FakeNetwork: time-outs, delays and the
// library's clock then run on the network's clock.
template <class Base>
class OnFakeNetwork : public Base {
 protected:
  RackOptions rackOptions() const override {
    RackOptions options = Base::rackOptions();
    options.fakeNetwork = true;
    return options;
  }
};

// Q77_ReadStatistics of MM hbd: sent, received, retries. A read that does not
// return 1 fails the test and leaves 7s, which no fresh counter holds.
using Statistics = std::array<std::uint32_t, 3>;
Statistics readStatistics(std::uint32_t hbd = 0);

// Captures every debug line the library writes while it exists.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> lines() const;

 private:
  static void sink(const char* line, void* context);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace q77test
