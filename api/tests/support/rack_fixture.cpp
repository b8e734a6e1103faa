#include "support/rack_fixture.h"

#include <stdexcept>

#include "core/platform/debug_output.h"
#include "q7700.h"
#include "q7700sim/host_clear.h"
#include "q7700sim/test_addresses.h"

namespace q77test {

Statistics readStatistics(std::uint32_t hbd) {
  Statistics stats{7, 7, 7};
  EXPECT_EQ(Q77_ReadStatistics(hbd, stats.data()), 1);
  return stats;
}

SimulatedRack::SimulatedRack(const RackOptions& options) {
  q7700sim::RackConfig config;
  for (int i = 0; i < options.mmCount; ++i) {
    q7700sim::MmConfig mm;
    mm.address = q7700sim::testing::loopbackAddress(options.firstAddressIndex + i);
    if (i < static_cast<int>(options.modules.size())) mm.modules = options.modules[i];
    addresses_.push_back(mm.address);
    config.mms.push_back(mm);
  }
  if (options.fakeNetwork) {
    network_ = std::make_unique<FakeNetwork>();
    simulator_ = std::make_unique<q7700sim::Simulator>(config, network_->clock());
    network_->attach(simulator_.get());
  } else {
    simulator_ = options.time ? std::make_unique<q7700sim::Simulator>(config, options.time)
                              : std::make_unique<q7700sim::Simulator>(config);
  }
  // The rack starts as a host left it online; tests of the power-up flags clear nothing.
  if (options.clearResetFlags) q7700sim::testing::clearResetFlagsAsHost(*simulator_);
  if (Q77_DriverOpen(options.mmCount) != 0) throw std::runtime_error("Q77_DriverOpen failed");
  if (options.openBoards) {
    for (int i = 0; i < options.mmCount; ++i) {
      boardResults_.push_back(Q77_BoardOpen(static_cast<std::uint32_t>(i), nullptr, addresses_[i].c_str()));
    }
  }
}

SimulatedRack::~SimulatedRack() {
  Q77_DriverClose();
  network_.reset();
  simulator_.reset();
}

void RackTest::SetUp() {
  rack_ = std::make_unique<SimulatedRack>(rackOptions());
  for (int i = 0; i < rackOptions().mmCount && rackOptions().openBoards; ++i) {
    ASSERT_EQ(rack_->boardOpenResult(i), 0u) << "Q77_BoardOpen of MM " << i;
  }
}

void RackTest::TearDown() { rack_.reset(); }

DebugCapture::DebugCapture() { q77::platform::setDebugSink(&DebugCapture::sink, this); }

DebugCapture::~DebugCapture() { q77::platform::setDebugSink(nullptr, nullptr); }

std::vector<std::string> DebugCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void DebugCapture::sink(const char* line, void* context) {
  auto* self = static_cast<DebugCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.emplace_back(line);
}

}  // namespace q77test
