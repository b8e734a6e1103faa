// The trace hook against simulated MMs: each datagram of an exchange as the
// simulator saw it (ports, addresses, bytes, time stamps), resends and
// dropped answers included, COM ports, and callbacks swapped while several
// threads run transactions.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "q7700sim/test_addresses.h"
#include "raw_actions.h"
#include "support/rack_fixture.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using q7700sim::Incoming;
using q7700sim::Outgoing;

// Compares what the trace callback reports with what the simulated MMs saw on the wire.
// TraceRecorder installs itself as the callback and copies the reports under a lock, while the
// simulator's observer and answer hook record and shape the traffic underneath. Further tests
// cover COM ports and removal of the callback. The last one swaps two callbacks while four threads
// run transactions, with a Tagged record for each callback counting the calls that should not
// happen.
constexpr std::uint8_t kIomPort = 3;
constexpr int kMmCount = 2;

// A copy of one reported datagram.
struct Traced {
  std::uint32_t hbd;
  std::int32_t direction;
  // In host byte order, as hostOrder() yields them for the comparisons.
  std::uint32_t localAddress, remoteAddress;
  std::uint16_t localPort, remotePort;
  // An own copy, so the tests can read it long after the callback has returned.
  std::vector<std::uint8_t> bytes;
  std::uint64_t monotonicNs;
  std::int64_t wallClockNs;
};

// Records every report while it exists.
class TraceRecorder {
 public:
  TraceRecorder() { Q77_SetTraceCallback(&record, this); }
  // Runs before the mutex and the list are destroyed, so the callback is removed while both still
  // exist.
  ~TraceRecorder() { Q77_SetTraceCallback(nullptr, nullptr); }
  std::vector<Traced> take() {
    // Reports can come in on another thread, so the list is handed over under the lock. It is
    // moved out, not copied; each recorder here is read once.
    std::lock_guard<std::mutex> g(mutex_);
    return std::move(traced_);
  }

 private:
  static void record(const Q77_TraceDatagram* d, void* user) {
    auto* self = static_cast<TraceRecorder*>(user);
    std::lock_guard<std::mutex> g(self->mutex_);
    self->traced_.push_back({d->hbd, d->direction, d->localAddress, d->remoteAddress, d->localPort, d->remotePort,
                             std::vector<std::uint8_t>(d->data, d->data + d->length), d->monotonicNs,
                             d->wallClockNs});
  }
  std::mutex mutex_;
  std::vector<Traced> traced_;
};

std::uint32_t hostOrder(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return ntohl(a.s_addr);
}

std::int64_t wallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class TraceTest : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.mmCount = kMmCount;
    // Both MMs have a module at port 3 but of different models, so the product ID that comes back
    // shows which MM answered.
    options.modules = {{q77test::moduleAt(kIomPort, 7723)}, {q77test::moduleAt(kIomPort, 7785)}};
    return options;
  }
  // The hook and the observer refer to locals of the test body, which are gone by now. They have
  // to be removed before the base class shuts down, also when a failed assertion left the test
  // early.
  void TearDown() override {
    rack().simulator().setAnswerHook({});
    rack().simulator().setObserver({});
    RackTest::TearDown();
  }
  static std::uint32_t readProductId(std::uint32_t hbd, std::int32_t retries, std::int16_t* id) {
    Q77_HTRANSACT h = Q77_SchedOpen(hbd, retries);
    if (h == nullptr) return Q77_ERR_BAD_TRANSACTION;
    // The result can be ignored: a failure is recorded in the transaction and comes back from the
    // execute.
    q77test::rawProductId(h, kIomPort, id);
    return Q77_SchedExecute(h, 200, nullptr);
  }
};

// Records what the MM was sent while it exists.
class SeenByTheMm {
 public:
  explicit SeenByTheMm(q7700sim::Simulator& simulator) : simulator_(simulator) {
    simulator_.setObserver([this](const Incoming& in) {
      std::lock_guard<std::mutex> g(lock_);
      seen_.push_back(in);
    });
  }
  ~SeenByTheMm() { simulator_.setObserver({}); }
  std::vector<Incoming> take() {
    std::lock_guard<std::mutex> g(lock_);
    return std::move(seen_);
  }

 private:
  q7700sim::Simulator& simulator_;
  std::mutex lock_;
  std::vector<Incoming> seen_;
};

TEST_F(TraceTest, EachDatagramOfAnExchangeIsReportedAsTheMmSawIt) {
  // The first try goes unanswered: the trace shows both sends and the answer
  // to the second, with the endpoints and bytes the MM saw.
  SeenByTheMm mm(rack().simulator());
  rack().simulator().setAnswerHook(
      [count = 0](const Incoming&, std::vector<Outgoing> normal) mutable -> std::vector<Outgoing> {
        if (count++ == 0) return {};
        return normal;
      });
  TraceRecorder recorder;
  const std::int64_t before = wallNow();
  std::int16_t id = 0;
  ASSERT_EQ(readProductId(1, 1, &id), 0u);
  const std::int64_t after = wallNow();
  ASSERT_EQ(id, 7785);
  const std::vector<Traced> traced = recorder.take();
  const std::vector<Incoming> seen = mm.take();

  ASSERT_EQ(seen.size(), 2u);
  const std::int32_t expected[] = {Q77_TRACE_SENT, Q77_TRACE_SENT, Q77_TRACE_RECEIVED};
  ASSERT_EQ(traced.size(), std::size(expected));
  for (std::size_t i = 0; i < traced.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    const Traced& t = traced[i];
    EXPECT_EQ(t.hbd, 1u);
    EXPECT_EQ(t.direction, expected[i]);
    EXPECT_EQ(t.remoteAddress, hostOrder(rack().address(1)));
    EXPECT_EQ(t.remotePort, 10000);
    // The simulator saw the library's datagrams come from this address and port.
    EXPECT_EQ(t.localAddress, hostOrder(seen[0].fromAddress));
    EXPECT_EQ(t.localPort, seen[0].fromPort);
    EXPECT_GE(t.wallClockNs, before);
    EXPECT_LE(t.wallClockNs, after);
    if (i > 0) {
      EXPECT_GE(t.monotonicNs, traced[i - 1].monotonicNs);
    }
  }
  EXPECT_EQ(seen[1].fromPort, seen[0].fromPort);
  EXPECT_EQ(traced[0].bytes, seen[0].bytes);
  EXPECT_EQ(traced[1].bytes, seen[1].bytes);
  // The answer as it came: its first byte still carries the sequence bits.
  ASSERT_EQ(traced[2].bytes.size(), 5u);
  EXPECT_EQ(traced[2].bytes[0], seen[1].bytes[0]);
  EXPECT_EQ(traced[2].bytes[3] << 8 | traced[2].bytes[4], 7785);
}

// On the network in the test process, where the resend is answered first
// from a foreign address and 20 ms later by the MM, in that order every run.
class TraceOnTheTestsNetwork : public q77test::OnFakeNetwork<TraceTest> {};

TEST_F(TraceOnTheTestsNetwork, ADatagramTheExchangeDropsIsReportedToo) {
  SeenByTheMm mm(rack().simulator());
  const std::string foreign = q7700sim::testing::loopbackAddress(kMmCount + 3);
  rack().simulator().setAnswerHook(
      [&foreign, count = 0](const Incoming&, std::vector<Outgoing> normal) mutable -> std::vector<Outgoing> {
    if (count++ == 0) return {};
    std::vector<Outgoing> out = normal;
    out.front().fromAddress = foreign;
    out.push_back(normal.front());
    out.back().delay = 20ms;
    return out;
  });
  TraceRecorder recorder;
  std::int16_t id = 0;
  ASSERT_EQ(readProductId(1, 1, &id), 0u);
  ASSERT_EQ(id, 7785);
  // The first try's whole time-out, then the answer to the resend.
  EXPECT_EQ(rack().network().elapsedMs(), 200 + 1 + 20);
  const std::vector<Traced> traced = recorder.take();
  const std::vector<Incoming> seen = mm.take();

  ASSERT_EQ(seen.size(), 2u);
  struct Expected {
    std::int32_t direction;
    std::uint32_t remote;
  };
  const std::uint32_t mmAddress = hostOrder(rack().address(1));
  const Expected expected[] = {{Q77_TRACE_SENT, mmAddress},
                               {Q77_TRACE_SENT, mmAddress},
                               {Q77_TRACE_RECEIVED, hostOrder(foreign)},
                               {Q77_TRACE_RECEIVED, mmAddress}};
  ASSERT_EQ(traced.size(), std::size(expected));
  for (std::size_t i = 0; i < traced.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    EXPECT_EQ(traced[i].hbd, 1u);
    EXPECT_EQ(traced[i].direction, expected[i].direction);
    EXPECT_EQ(traced[i].remoteAddress, expected[i].remote);
    EXPECT_EQ(traced[i].remotePort, 10000);
  }
  EXPECT_EQ(traced[0].bytes, seen[0].bytes);
  EXPECT_EQ(traced[1].bytes, seen[1].bytes);
  // Both answers as they came, the dropped one byte for byte like the taken one.
  ASSERT_EQ(traced[3].bytes.size(), 5u);
  EXPECT_EQ(traced[3].bytes[0], seen[1].bytes[0]);
  EXPECT_EQ(traced[3].bytes[3] << 8 | traced[3].bytes[4], 7785);
  EXPECT_EQ(traced[2].bytes, traced[3].bytes);
}

TEST_F(TraceTest, ComDatagramsNameTheComPortsUdpPort) {
  TraceRecorder recorder;
  std::uint16_t count = 0xFFFF;
  ASSERT_EQ(Q77_ComGetRxCount(0, 3, &count, 200, 1) & 0xFFFFFF00, 0u);
  const std::vector<Traced> traced = recorder.take();
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[0].direction, Q77_TRACE_SENT);
  // A COM port's UDP port is 10000 plus its number, here 3.
  EXPECT_EQ(traced[0].remotePort, 10003);
  // The mask takes out the sequence bits in the upper half of the byte.
  EXPECT_EQ(traced[0].bytes.at(0) & 0x0F, 0x07);
  EXPECT_EQ(traced[1].direction, Q77_TRACE_RECEIVED);
  EXPECT_EQ(traced[1].remotePort, 10003);
  EXPECT_EQ(traced[1].bytes.size(), 3u);
}

TEST_F(TraceTest, NothingIsReportedOnceTheCallbackIsRemoved) {
  std::int16_t id = 0;
  {
    TraceRecorder recorder;
    ASSERT_EQ(readProductId(0, 0, &id), 0u);
    EXPECT_EQ(recorder.take().size(), 2u);
  }
  std::atomic<int> calls{0};
  Q77_SetTraceCallback([](const Q77_TraceDatagram*, void* user) { ++*static_cast<std::atomic<int>*>(user); }, &calls);
  // The user pointer is still set here: a null function alone must switch the trace off.
  Q77_SetTraceCallback(nullptr, &calls);
  ASSERT_EQ(readProductId(0, 0, &id), 0u);
  EXPECT_EQ(calls.load(), 0);
}

// Each callback checks that it is given its own user, and counts calls that
// start after its replacement returned.
struct Tagged {
  std::atomic<bool> replaced{false};
  std::atomic<int> calls{0};
  std::atomic<int> lateCalls{0};
  std::atomic<int> wrongUser{0};
};
Tagged tags[2];

// The template argument ties each function to its own record, so it can check the user pointer it
// is handed against a known address.
template <int k>
void taggedCallback(const Q77_TraceDatagram* d, void* user) {
  Tagged& mine = tags[k];
  if (user != &mine) ++mine.wrongUser;
  if (mine.replaced.load()) ++mine.lateCalls;
  ++mine.calls;
  // Long enough that a replacement races with calls under way.
  volatile std::uint32_t sum = 0;
  // An empty datagram skips the loop, so the modulo never divides by zero. The volatile sum keeps
  // the compiler from dropping the work.
  for (std::uint32_t i = 0; i < d->length * 50; ++i) sum = sum + d->data[i % d->length];
}

TEST_F(TraceTest, SwappingCallbacksUnderLoadNeverMixesUsersOrCallsAReplacedOne) {
  constexpr int kThreads = 4;
  // Each thread runs at least this many transactions, and on until the swaps
  // below are done. kMostEach only bounds a run whose swapping thread stalls:
  // on a loaded machine the swaps may take far more transactions than usual.
  constexpr int kTransactionsEach = 150;
  constexpr int kMostEach = 200000;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  constexpr int kSwaps = 200;
  std::atomic<int> failures{0};
  std::atomic<int> done{0};
  std::atomic<bool> swapsDone{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < kMostEach && (i < kTransactionsEach || !swapsDone.load()) &&
                      std::chrono::steady_clock::now() < giveUp;
           ++i) {
        std::int16_t id = 0;
        if (readProductId(static_cast<std::uint32_t>(k % kMmCount), 1, &id) != 0) ++failures;
      }
      ++done;
    });
  // Alternate the two callbacks while they run; each swap waits until the
  // callback it put in place has been called, so both are called and every
  // swap meets reports under way.
  int swapsMet = 0;
  for (int swap = 0; swap < kSwaps && done.load() < kThreads; ++swap) {
    const int k = swap % 2;
    const int callsBefore = tags[k].calls.load();
    tags[k].replaced = false;
    if (k == 0) Q77_SetTraceCallback(&taggedCallback<0>, &tags[0]);
    else Q77_SetTraceCallback(&taggedCallback<1>, &tags[1]);
    tags[1 - k].replaced = true;
    if (q77test::waitUntil([&] { return tags[k].calls.load() > callsBefore || done.load() == kThreads; }))
      ++swapsMet;
  }
  swapsDone = true;
  for (std::thread& t : threads) t.join();
  Q77_SetTraceCallback(nullptr, nullptr);
  for (Tagged& tag : tags) tag.replaced = true;
  std::int16_t id = 0;
  ASSERT_EQ(readProductId(0, 0, &id), 0u);

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(swapsMet, kSwaps);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("callback " + std::to_string(k));
    EXPECT_GT(tags[k].calls.load(), 0);
    EXPECT_EQ(tags[k].wrongUser.load(), 0);
    EXPECT_EQ(tags[k].lateCalls.load(), 0);
  }
}

}  // namespace
