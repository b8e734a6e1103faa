// The transaction path allocates no heap memory: this binary counts every
// malloc-family call and operator new of every thread (the process-wide
// counter) while a thousand transactions run. The simulated MMs run in a
// child process, so their allocations do not count.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "q7700sim/host_clear.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "raw_actions.h"
#include "support/allocation_counter.h"

namespace {

constexpr int kMmCount = 2;

// Runs the simulator in a child process until the pipe closes.
class ChildSimulator {
 public:
  explicit ChildSimulator(const q7700sim::RackConfig& rack) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      {
        q7700sim::Simulator simulator(rack);
        q7700sim::testing::clearResetFlagsAsHost(simulator);
        char byte;
        while (::read(fds[0], &byte, 1) > 0) {
        }
      }
      _exit(0);
    }
    ::close(fds[0]);
    stop_ = fds[1];
  }
  ~ChildSimulator() {
    if (stop_ >= 0) ::close(stop_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

std::uint32_t nop(std::uint32_t hbd, std::int32_t timeoutMs) {
  Q77_HTRANSACT h = Q77_SchedOpen(hbd, 0);
  if (h == nullptr) return Q77_ERR_BAD_TRANSACTION;
  q77test::rawNop(h, 255);
  return Q77_SchedExecute(h, timeoutMs, nullptr);
}

// One of four shapes of transaction; returns the number of failures.
int runOne(int i) {
  const auto hbd = static_cast<std::uint32_t>(i % kMmCount);
  std::uint8_t status[16];
  switch (i % 4) {
    case 0: {
      Q77_HTRANSACT h = Q77_SchedOpen(hbd, 1);
      std::int16_t id = 0;
      std::uint16_t link = 0;
      q77test::rawLinkStatus(h, &link);
      q77test::rawProductId(h, 2, &id);
      q77test::rawNop(h, 255);
      return Q77_SchedExecute(h, 1000, status) == 0 && id == 7723 ? 0 : 1;
    }
    case 1: {
      Q77_HTRANSACT h = Q77_SchedOpen(hbd, 1);
      std::int16_t id = 0;
      q77test::rawProductId(h, 2, &id);
      if (Q77_SchedExecuteStart(h, 1000) != 0) return 1;
      while (Q77_SchedExecuteIsResponded(h) == Q77_ERR_PENDING) {
      }
      return Q77_SchedExecuteFinish(h, status) == 0 && id == 7723 ? 0 : 1;
    }
    case 2: {
      Q77_HTRANSACT h = Q77_SchedOpen(hbd, 0);
      return Q77_SchedExecute(h, 1000, status) == 0 ? 0 : 1;
    }
    default: {
      Q77_HTRANSACT handles[3];
      int failures = 0;
      for (Q77_HTRANSACT& h : handles) {
        h = Q77_SchedOpen(hbd, 1);
        q77test::rawNop(h, 2);
        failures += Q77_SchedExecuteStart(h, 1000) != 0;
      }
      for (Q77_HTRANSACT h : handles) failures += Q77_SchedExecuteWait(h) != 0;
      for (Q77_HTRANSACT h : handles) failures += Q77_SchedExecuteFinish(h, nullptr) != 0;
      return failures;
    }
  }
}

// The trace's callback, which itself allocates nothing.
void countDatagram(const Q77_TraceDatagram* datagram, void* user) {
  __atomic_fetch_add(static_cast<long*>(user), datagram->length > 0 ? 1 : 0, __ATOMIC_RELAXED);
}

// With the trace off, and on with a callback.
class Allocation : public ::testing::TestWithParam<bool> {};

TEST_P(Allocation, AThousandTransactionsAllocateNothing) {
  const bool traced = GetParam();
  q7700sim::RackConfig rack;
  for (int i = 0; i < kMmCount; ++i) {
    q7700sim::MmConfig mm;
    mm.address = q7700sim::testing::loopbackAddress(i);
    q7700sim::ModuleConfig module;
    module.port = 2;
    module.model = 7723;
    mm.modules.push_back(module);
    rack.mms.push_back(mm);
  }
  ChildSimulator simulator(rack);
  ASSERT_TRUE(simulator.started());
  ASSERT_EQ(Q77_DriverOpen(kMmCount), 0);
  for (int i = 0; i < kMmCount; ++i) {
    ASSERT_EQ(Q77_BoardOpen(static_cast<std::uint32_t>(i), nullptr, rack.mms[static_cast<std::size_t>(i)].address.c_str()), 0u);
    // Until the child answers.
    bool up = false;
    for (int attempt = 0; attempt < 100 && !up; ++attempt) up = nop(static_cast<std::uint32_t>(i), 50) == 0;
    ASSERT_TRUE(up) << "the simulated MM " << i << " never answered";
  }

  long datagrams = 0;
  if (traced) Q77_SetTraceCallback(&countDatagram, &datagrams);
  int failures = 0;
  q77test::startCountingAllocations();
  for (int i = 0; i < 1000; ++i) failures += runOne(i);
  const long allocations = q77test::stopCountingAllocations();
  Q77_SetTraceCallback(nullptr, nullptr);

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(allocations, 0) << "heap allocations on the transaction path";
  // Every transaction that sends has its command and its answer traced.
  if (traced) {
    EXPECT_GE(datagrams, 2 * 750);
  }
  Q77_DriverClose();
}

INSTANTIATE_TEST_SUITE_P(Trace, Allocation, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "trace_on" : "trace_off"; });

}  // namespace
