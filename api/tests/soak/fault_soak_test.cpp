// The fault soak: several MMs with a module of every family, several threads
// per MM, seeded loss, duplicates, stale and late answers, and one board
// closed and reopened again and again while its traffic goes on. Every
// transaction ends with an outcome the library allows, its caller variables
// are written only on success and never beyond their size, the statistics of
// every session lifetime agree with what the simulator saw, and every pool is
// whole at the end. Runs about 30 s; Q77_SOAK_SECONDS and Q77_SOAK_TRANSACTIONS
// make it longer. Prints the outcome histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/driver.h"
#include "q7700.h"
#include "support/rack_fixture.h"

namespace {

using namespace std::chrono_literals;
using q7700sim::Incoming;
using q7700sim::Outgoing;

constexpr int kMms = 3;
constexpr int kThreadsPerMm = 2;
constexpr std::uint32_t kCycledMm = 0;  // closed and reopened under load
constexpr std::int32_t kTimeoutMs = 20;
constexpr std::uint8_t kGuard = 0xA5;

// One module of every family, at ports 0..7.
constexpr std::array<int, 8> kModels = {7741, 7723, 7727, 7729, 7746, 7762, 7768, 7785};

long envOr(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::strtol(text, nullptr, 10) : fallback;
}

// A caller variable with guard bytes on both sides.
struct Guarded {
  std::uint8_t before[16];
  alignas(8) std::uint8_t value[24];
  std::uint8_t after[16];

  Guarded() { std::memset(this, kGuard, sizeof *this); }
  bool guardsWhole() const {
    return std::all_of(std::begin(before), std::end(before), [](std::uint8_t b) { return b == kGuard; }) &&
           std::all_of(std::begin(after), std::end(after), [](std::uint8_t b) { return b == kGuard; });
  }
  bool untouched() const {
    return std::all_of(std::begin(value), std::end(value), [](std::uint8_t b) { return b == kGuard; });
  }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(value);
  }
};

// One action of a module family on its caller variable; what it appends returns its status.
struct Action {
  const char* name;
  std::uint32_t (*append)(Q77_HTRANSACT h, Guarded& v);
  std::uint8_t port;
  std::int16_t productIdAt;  // for the product-ID reads: the model the value must be, else 0
  bool sameBytesEveryTime = false;  // a byte read whose answer never changes (nothing writes it)
};

template <int Port>
std::uint32_t productId(Q77_HTRANSACT h, Guarded& v) {
  return Q77_Sched7700_IomGetProductID(h, Port, v.as<std::int16_t>());
}

const Action kActions[] = {
    {"7741 product ID", &productId<0>, 0, 7741},
    {"7746 product ID", &productId<4>, 4, 7746},
    {"7762 product ID", &productId<5>, 5, 7762},
    {"7768 product ID", &productId<6>, 6, 7768},
    {"7741 EEPROM byte",
     [](Q77_HTRANSACT h, Guarded& v) { return static_cast<std::uint32_t>(Q77_Sched7741_ReadEeprom(h, 0, 3, v.value)); }, 0, 0, true},
    {"7723 inputs", [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7723_GetInputs(h, 1, v.value); }, 1, 0},
    {"7727 inputs", [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7727_GetInputs(h, 2, v.value); }, 2, 0},
    {"7729 inputs", [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7729_GetInputs(h, 3, v.value); }, 3, 0},
    {"7746 values",
     [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7746_GetValues(h, 4, v.as<std::int32_t>(), v.value + 16); }, 4, 0},
    {"7762 status",
     [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7762_GetStatus(h, 5, 1, v.as<std::uint16_t>()); }, 5, 0},
    {"7768 status", [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7768_GetStatus(h, 6, v.as<std::uint16_t>()); }, 6, 0},
    {"7785 inputs", [](Q77_HTRANSACT h, Guarded& v) { return Q77_Sched7785_GetInputs(h, 7, v.value); }, 7, 0},
};
constexpr std::size_t kActionCount = std::size(kActions);
constexpr std::size_t kMostActions = 3;
using Mix = std::vector<std::size_t>;  // indexes into kActions, in append order

// What each action's answer looks like on the wire, learnt once from the
// library and a fault-free exchange: how many bytes it adds to its frame, and
// its bytes where they never change (-1 where they may).
struct AnswerShape {
  std::uint8_t bytes = 0;
  std::array<int, 32> content{};
};
std::array<AnswerShape, kActionCount> answerShapes;

// The frames of every mix of actions, each as its port and answer bytes,
// learnt from the library by one fault-free use of each mix.
using Frames = std::vector<std::pair<std::uint8_t, int>>;
std::map<Mix, Frames> framesOfMix;

// Where action `index` of a mix lands: its frame and its offset in that
// frame's answer bytes. Actions fill the frames in append order and every
// action here adds at least one byte, so the frame sizes settle it.
std::pair<std::size_t, int> placeOf(const Mix& mix, const Frames& frames, std::size_t index) {
  std::size_t frame = 0;
  int at = 0;
  for (std::size_t i = 0; i < index; ++i) {
    at += answerShapes[mix[i]].bytes;
    if (frame < frames.size() && at >= frames[frame].second) ++frame, at = 0;
  }
  return {frame, at};
}

// The answer byte at offset `at` of frame `frame` of a use with this mix; -1 when it may be anything.
int answerByteAt(const Mix& mix, const Frames& frames, std::size_t frame, int at) {
  for (std::size_t i = 0; i < mix.size(); ++i) {
    const auto [f, offset] = placeOf(mix, frames, i);
    const AnswerShape& shape = answerShapes[mix[i]];
    if (f == frame && at >= offset && at < offset + shape.bytes) return shape.content[static_cast<std::size_t>(at - offset)];
  }
  return -1;
}

// A 3-bit sequence number comes round again every sixth use of a transaction,
// so an answer that came too late for one use can still wait in its socket
// when the number matches again, and no check can reject it when its frames
// have the same ports and lengths as the present use's (two EEPROM bytes of
// port 0 against one product ID, say). Whether the product ID read by action
// `index` of `mix` could be `value` through such an answer of another mix:
// only the values that answer can carry are accepted.
bool aliasedAnswerCouldCarry(const Mix& mix, std::size_t index, std::uint16_t value) {
  const Frames& frames = framesOfMix.at(mix);
  const auto [frame, at] = placeOf(mix, frames, index);
  const auto byteFits = [](int known, int actual) { return known < 0 || known == actual; };
  for (const auto& [other, otherFrames] : framesOfMix) {
    if (otherFrames == frames && byteFits(answerByteAt(other, otherFrames, frame, at), value >> 8) &&
        byteFits(answerByteAt(other, otherFrames, frame, at + 1), value & 0xFF)) {
      return true;
    }
  }
  return false;
}

// The simulator's side: seeded faults on every answer of the frame port, and
// what it received from and sent back to each MM's session.
class FaultyNetwork {
 public:
  FaultyNetwork(q7700sim::Simulator& simulator, std::vector<std::string> addresses, std::uint64_t seed)
      : simulator_(simulator), addresses_(std::move(addresses)), random_(seed) {
    simulator.setAnswerHook([this](const Incoming& in, std::vector<Outgoing> normal) { return apply(in, normal); });
  }
  ~FaultyNetwork() { simulator_.setAnswerHook({}); }
  FaultyNetwork(const FaultyNetwork&) = delete;
  FaultyNetwork& operator=(const FaultyNetwork&) = delete;

  struct Counts {
    std::uint64_t received = 0;  // datagrams from the session
    std::uint64_t sentBack = 0;  // answers sent to it, copies included
  };
  Counts counts(std::uint32_t hbd) {
    std::lock_guard<std::mutex> guard(lock_);
    return counts_[hbd];
  }
  // Registration reads the 7741's calibration image; a failed read would mark
  // every later transaction of that module, so registrations go without faults.
  void setFaulty(std::uint32_t hbd, bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    faulty_[hbd] = on;
  }
  void restartCounts(std::uint32_t hbd) {
    std::lock_guard<std::mutex> guard(lock_);
    counts_[hbd] = {};
  }
  std::map<std::string, long> faultsApplied() {
    std::lock_guard<std::mutex> guard(lock_);
    return faults_;
  }

 private:
  std::vector<Outgoing> apply(const Incoming& in, std::vector<Outgoing> normal) {
    if (in.localPort != 10000) return normal;
    std::lock_guard<std::mutex> guard(lock_);
    const auto mm = std::find(addresses_.begin(), addresses_.end(), in.mmAddress) - addresses_.begin();
    Counts& counts = counts_[static_cast<std::size_t>(mm)];
    ++counts.received;
    std::vector<Outgoing> out = normal;
    const double draw = faulty_[static_cast<std::size_t>(mm)] ? std::uniform_real_distribution<double>(0.0, 1.0)(random_) : 1.0;
    // The answer this sender got last time, as a stale one would come (with its old sequence number).
    Outgoing* stale = nullptr;
    const auto key = std::make_pair(in.mmAddress, in.fromPort);
    if (const auto it = last_.find(key); it != last_.end()) stale = &it->second;
    if (draw < 0.20) {
      out.clear(), ++faults_["dropped"];
    } else if (draw < 0.25 && !out.empty()) {
      out.push_back(out.front()), ++faults_["duplicated"];
    } else if (draw < 0.30 && stale != nullptr) {
      out.insert(out.begin(), *stale), ++faults_["stale first"];
    } else if (draw < 0.34) {
      // Later than one try's time-out: the resend's wait or the next use sees it.
      for (Outgoing& o : out) o.delay = std::chrono::milliseconds(kTimeoutMs * 3 / 2);
      ++faults_["late"];
    }
    if (!normal.empty()) last_[key] = normal.front();
    counts.sentBack += out.size();
    return out;
  }

  q7700sim::Simulator& simulator_;
  std::vector<std::string> addresses_;
  std::mutex lock_;
  std::mt19937_64 random_;
  std::array<Counts, kMms> counts_{};
  std::array<bool, kMms> faulty_{};
  std::map<std::pair<std::string, std::uint16_t>, Outgoing> last_;
  std::map<std::string, long> faults_;
};

class FaultSoak : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.mmCount = kMms;
    std::vector<q7700sim::ModuleConfig> modules;
    for (std::size_t port = 0; port < kModels.size(); ++port) {
      modules.push_back(q77test::moduleAt(static_cast<int>(port), kModels[port]));
    }
    options.modules.assign(kMms, modules);
    options.fakeNetwork = true;
    return options;
  }

  static void registerModules(FaultyNetwork& network, std::uint32_t hbd) {
    network.setFaulty(hbd, false);
    EXPECT_EQ(Q77_RegisterAllIoms(hbd, 1000, nullptr, nullptr, nullptr, 3), 0u) << "registration of MM " << hbd;
    network.setFaulty(hbd, true);
  }

  // The session's statistics against what the simulator saw of it this lifetime.
  void expectStatisticsMatch(FaultyNetwork& network, std::uint32_t hbd, const char* when) {
    const q77test::Statistics stats = q77test::readStatistics(hbd);
    const FaultyNetwork::Counts seen = network.counts(hbd);
    EXPECT_EQ(stats[0], seen.received) << when << ", MM " << hbd;
    EXPECT_LE(stats[1], seen.sentBack) << when << ", MM " << hbd;
    EXPECT_LE(stats[2], stats[0]) << when << ", MM " << hbd;
  }
};

struct Tally {
  std::mutex lock;
  std::map<std::string, long> outcomes;
  std::atomic<long> transactions{0};
  std::atomic<long> faults{0};
  std::string firstFault;

  void fault(const std::string& what) {
    if (faults.fetch_add(1) == 0) {
      std::lock_guard<std::mutex> guard(lock);
      firstFault = what;
    }
  }
  void count(const std::string& outcome) {
    std::lock_guard<std::mutex> guard(lock);
    ++outcomes[outcome];
  }
};

Frames framesOf(Q77_HTRANSACT h) {
  Frames frames;
  for (std::size_t f = 0; f < h->frameCount; ++f) frames.emplace_back(h->frames[f].port, h->frames[f].expectedLength - 3);
  return frames;
}

// Learns every action's answer shape, then the frames of every mix, from
// fault-free uses on MM hbd.
void learnAnswerShapes(std::uint32_t hbd) {
  for (std::size_t a = 0; a < kActionCount; ++a) {
    const Action& action = kActions[a];
    Q77_HTRANSACT h = Q77_SchedOpen(hbd, 3);
    ASSERT_NE(h, nullptr);
    Guarded v;
    ASSERT_EQ(action.append(h, v), 0u) << action.name;
    ASSERT_EQ(h->frameCount, 1u) << action.name;
    AnswerShape& shape = answerShapes[a];
    shape.bytes = static_cast<std::uint8_t>(h->frames[0].expectedLength - 3);
    ASSERT_GT(shape.bytes, 0u) << action.name;
    ASSERT_LE(shape.bytes, shape.content.size()) << action.name;
    ASSERT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u) << action.name;
    shape.content.fill(-1);
    if (action.productIdAt != 0) {
      ASSERT_EQ(shape.bytes, 2u) << action.name;
      ASSERT_EQ(*v.as<std::int16_t>(), action.productIdAt) << action.name;
      shape.content[0] = (action.productIdAt >> 8) & 0xFF;  // sent most significant first
      shape.content[1] = action.productIdAt & 0xFF;
    } else if (action.sameBytesEveryTime) {
      for (std::size_t i = 0; i < shape.bytes; ++i) shape.content[i] = v.value[i];
    }
  }
  Mix mix;
  const auto learn = [&](auto&& self) -> void {
    if (!mix.empty()) {
      Q77_HTRANSACT h = Q77_SchedOpen(hbd, 3);
      ASSERT_NE(h, nullptr);
      std::array<Guarded, kMostActions> vars;
      for (std::size_t i = 0; i < mix.size(); ++i) ASSERT_EQ(kActions[mix[i]].append(h, vars[i]), 0u);
      framesOfMix[mix] = framesOf(h);
      ASSERT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
    }
    if (mix.size() == kMostActions) return;
    for (std::size_t a = 0; a < kActionCount; ++a) {
      mix.push_back(a);
      self(self);
      mix.pop_back();
    }
  };
  learn(learn);
}

std::string hex(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", code);
  return text;
}

// One transaction of one to three actions along one of the three ways of
// executing it; checks what it may and records its outcome.
void runOne(std::uint32_t hbd, std::mt19937& random, Tally& tally, bool closing) {
  const std::int32_t retries = 1 + static_cast<std::int32_t>(random() % 3);
  Q77_HTRANSACT h = Q77_SchedOpen(hbd, retries);
  if (h == nullptr) {
    if (!closing) tally.fault("no free transaction outside a close");
    tally.count("no transaction (closing)");
    return;
  }
  std::array<Guarded, 3> vars;
  std::array<const Action*, 3> actions{};
  const std::size_t n = 1 + random() % 3;
  std::uint32_t appended = 0;
  Mix mix;
  for (std::size_t i = 0; i < n; ++i) {
    mix.push_back(random() % kActionCount);
    actions[i] = &kActions[mix.back()];
    const std::uint32_t status = actions[i]->append(h, vars[i]);
    if (appended == 0) appended = status;
  }
  if (appended == 0 && framesOf(h) != framesOfMix.at(mix)) tally.fault("frames differ from the learnt ones");
  std::uint32_t status = 0;
  const char* path = "";
  switch (random() % 3) {
    case 0:
      path = "execute";
      status = Q77_SchedExecute(h, kTimeoutMs, nullptr);
      break;
    case 1: {
      path = "start, wait, finish";
      Q77_SchedExecuteStart(h, kTimeoutMs);
      const std::uint32_t waited = Q77_SchedExecuteWait(h);
      status = Q77_SchedExecuteFinish(h, nullptr);
      if (waited != status) tally.fault("wait and finish disagree");
      break;
    }
    default: {
      path = "start, poll, finish";
      Q77_SchedExecuteStart(h, kTimeoutMs);
      // Bounded: an exchange ends after its tries; the wait below ends it in any case.
      for (int poll = 0; poll < 1000 && Q77_SchedExecuteIsResponded(h) == Q77_ERR_PENDING; ++poll) {
        std::this_thread::yield();
      }
      Q77_SchedExecuteWait(h);
      status = Q77_SchedExecuteFinish(h, nullptr);
      break;
    }
  }
  tally.transactions.fetch_add(1);
  // A late answer that waits in its socket while the transaction is used seven
  // more times meets the same 3-bit sequence number again and is taken; it
  // then fails the check of its frames: 0x400 + a port of this transaction.
  bool aliased = false;
  for (std::size_t i = 0; i < n; ++i) aliased = aliased || status == Q77_ERR_RESPONSE + actions[i]->port;
  const bool allowed = status == Q77_ERR_NONE || status == Q77_ERR_TIMEOUT || aliased ||
                       (closing && status == Q77_ERR_MM_OFFLINE);
  if (!allowed) tally.fault(std::string("outcome ") + hex(status) + " (" + path + ", appended " + hex(appended) + ")");
  tally.count(hex(status) + (aliased ? " (aliased late answer)" : "") + (closing ? " while closing" : ""));
  for (std::size_t i = 0; i < n; ++i) {
    if (!vars[i].guardsWhole()) tally.fault(std::string("guard bytes of ") + actions[i]->name);
    if (status != Q77_ERR_NONE && !vars[i].untouched()) tally.fault(std::string("written on failure: ") + actions[i]->name);
    const auto value = static_cast<std::uint16_t>(*vars[i].as<std::int16_t>());
    if (status == Q77_ERR_NONE && actions[i]->productIdAt != 0 && value != actions[i]->productIdAt) {
      if (aliasedAnswerCouldCarry(mix, i, value)) {
        tally.count(std::string("aliased late answer: ") + actions[i]->name);
      } else {
        tally.fault(std::string("wrong value: ") + actions[i]->name + " " + hex(value));
      }
    }
  }
}

TEST_F(FaultSoak, OnlyAllowedOutcomesAndExactStatisticsUnderFaultsAndCloses) {
  const auto seconds = std::chrono::seconds(envOr("Q77_SOAK_SECONDS", 30));
  const long mostTransactions = envOr("Q77_SOAK_TRANSACTIONS", 50'000'000);
  const auto seed = static_cast<std::uint64_t>(envOr("Q77_SOAK_SEED", 7700));
  std::vector<std::string> addresses;
  for (int i = 0; i < kMms; ++i) addresses.push_back(rack().address(i));
  // The sessions have sent nothing yet: their counts and the simulator's start together.
  FaultyNetwork network(rack().simulator(), addresses, seed);
  for (std::uint32_t hbd = 0; hbd < kMms; ++hbd) registerModules(network, hbd);
  network.setFaulty(0, false);
  learnAnswerShapes(0);
  network.setFaulty(0, true);
  if (HasFatalFailure()) return;

  Tally tally;
  const auto end = std::chrono::steady_clock::now() + seconds;
  const auto running = [&] {
    return tally.faults == 0 && tally.transactions < mostTransactions && std::chrono::steady_clock::now() < end;
  };
  // The cycled MM's own threads pause while its statistics are compared; others race its close.
  std::atomic<bool> pause{false};
  std::atomic<int> paused{0};
  std::vector<std::thread> threads;
  for (std::uint32_t hbd = 0; hbd < kMms; ++hbd) {
    for (int k = 0; k < kThreadsPerMm; ++k) {
      threads.emplace_back([&, hbd, k] {
        std::mt19937 random(static_cast<std::uint32_t>(seed) * 31u + hbd * 7u + static_cast<std::uint32_t>(k));
        while (running()) {
          if (hbd == kCycledMm && pause) {
            ++paused;
            while (pause && running()) std::this_thread::yield();
            --paused;
            continue;
          }
          runOne(hbd, random, tally, false);
        }
      });
    }
  }
  long cycles = 0;
  while (running()) {
    // Let traffic run for a while before each close.
    const long before = tally.transactions;
    while (running() && tally.transactions < before + 5000) std::this_thread::yield();
    if (!running()) break;
    pause = true;
    while (paused < kThreadsPerMm && running()) std::this_thread::yield();
    expectStatisticsMatch(network, kCycledMm, "before a close");
    // The close under load: other threads keep using the session.
    std::atomic<bool> closed{false};
    std::vector<std::thread> racers;
    for (int k = 0; k < 2; ++k) {
      racers.emplace_back([&, k] {
        std::mt19937 random(static_cast<std::uint32_t>(cycles * 2 + k));
        for (int i = 0; i < 100000 && !closed; ++i) runOne(kCycledMm, random, tally, true);
      });
    }
    Q77_BoardClose(kCycledMm);
    closed = true;
    for (std::thread& racer : racers) racer.join();
    EXPECT_EQ(q77::sessionOf(kCycledMm)->freeCount, q77::kPoolSize);
    network.restartCounts(kCycledMm);
    ASSERT_EQ(Q77_BoardOpen(kCycledMm, nullptr, addresses[kCycledMm].c_str()), 0u);
    EXPECT_EQ(q77test::readStatistics(kCycledMm), (q77test::Statistics{0, 0, 0}));
    registerModules(network, kCycledMm);
    pause = false;
    ++cycles;
  }
  pause = false;
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(tally.faults.load(), 0) << "first: " << tally.firstFault;
  for (std::uint32_t hbd = 0; hbd < kMms; ++hbd) {
    expectStatisticsMatch(network, hbd, "at the end");
    EXPECT_EQ(q77::sessionOf(hbd)->freeCount, q77::kPoolSize) << "MM " << hbd;
  }
  EXPECT_GT(cycles, 0);
  std::printf("fault soak: %ld transactions, %ld closes and reopens of MM %u, seed %llu\n", tally.transactions.load(),
              cycles, kCycledMm, static_cast<unsigned long long>(seed));
  for (const auto& [fault, count] : network.faultsApplied()) std::printf("  fault %-26s %10ld\n", fault.c_str(), count);
  for (const auto& [outcome, count] : tally.outcomes) std::printf("  outcome %-24s %10ld\n", outcome.c_str(), count);
}

}  // namespace
