// Test hooks (observe, replace, silence, delay, duplicate, another source
// address) and the faults people switch on.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::milliseconds;

// A frame is a port byte, a length byte that counts the whole frame, and the commands. This one,
// to port 0xFF, is normally answered FF 03 00: three bytes, status 0 and no data.
const Bytes kProbe{0xFF, 0x03, 0xFF};

// The number goes into bits 4 to 6 of the first byte: 1 gives 0x9F, 2 gives 0xAF. Only 0 to 7 stay
// distinct, as bit 7 is already set in 0x8F; 7 gives 0xFF, the first byte of kProbe.
Bytes probeWithSequence(int seq) { return {static_cast<std::uint8_t>(0x8F | seq << 4), 0x03, 0xFF}; }
// An answer repeats the first byte of its request, which lets a test tell which of several probes
// was answered.
Bytes answerWithSequence(int seq) { return {static_cast<std::uint8_t>(0x8F | seq << 4), 0x03, 0x00}; }

// Waits (bounded) until pred holds.
template <class Pred>
bool eventually(Pred pred) {
  // At most 500 sleeps of 2 ms, so about a second before giving up. The predicate runs again for
  // the return value, so it must have no side effects and must take the locks it needs itself.
  for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(milliseconds(2));
  return pred();
}

class Hooks : public ::testing::Test {
 protected:
  HookGate gate;  // outlives the simulator, whose hooks may wait at it
  SimRig rig{{{.port = 4, .model = 99, .firmware = 0x0100, .settings = {}}}};
};

TEST_F(Hooks, TheObserverSeesEveryDatagramWithItsOrigin) {
  std::mutex lock;
  std::vector<Incoming> seen;
  rig.sim->setObserver([&](const Incoming& in) {
    // The callback does not run on the test's thread, so what it shares with the test is guarded
    // by the mutex.
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(in);
  });
  rig.client.send(rig.address, 10000, kProbe);
  rig.client.send(rig.address, 10000, {0x01});  // malformed
  rig.client.send(rig.address, 10003, {0x42});  // COM port 3
  // The malformed datagram gets no answer, so waiting for answers could not show that all three
  // have arrived.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(lock);
    return seen.size() == 3;
  }));
  rig.sim->setObserver({});
  EXPECT_EQ(seen[0].mmAddress, rig.address);
  EXPECT_EQ(seen[0].localPort, 10000);
  EXPECT_EQ(seen[0].fromAddress, "127.0.0.1");
  EXPECT_EQ(seen[0].fromPort, rig.client.port());
  EXPECT_EQ(seen[0].bytes, kProbe);
  EXPECT_EQ(seen[1].bytes, Bytes{0x01});
  EXPECT_EQ(seen[2].localPort, 10003);
}

TEST_F(Hooks, TheAnswerHookGetsTheNormalAnswerAndCanReplaceIt) {
  std::mutex lock;
  std::vector<Outgoing> normalSeen;
  rig.sim->setAnswerHook([&](const Incoming&, std::vector<Outgoing> normal) {
    std::lock_guard<std::mutex> g(lock);
    normalSeen = normal;
    // The returned list is sent in place of the normal one.
    return std::vector<Outgoing>{{{0xDE, 0xAD}, milliseconds(0), {}}};
  });
  // Hands out a copy made under the lock, so the checks never look into a vector the hook may be
  // assigning.
  const auto seen = [&] {
    std::lock_guard<std::mutex> g(lock);
    return normalSeen;
  };
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xDE, 0xAD}));
  // No waiting is needed: the hook has to return before its answer can leave, so normalSeen is set
  // by the time ask has that answer.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].bytes, (Bytes{0xFF, 0x03, 0x00}));
  // An IOM reset's normal answer is an empty datagram; the hook may answer otherwise.
  EXPECT_EQ(rig.ask({0x04, 0x03, 0xF1}), (Bytes{0xDE, 0xAD}));
  // One entry without bytes is an empty datagram that gets sent; a list without entries would be
  // silence.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_TRUE(seen()[0].bytes.empty());
  rig.sim->setAnswerHook({});
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(Hooks, SilenceDuplicateAndAnotherSourceAddress) {
  rig.sim->setAnswerHook([](const Incoming&, std::vector<Outgoing>) { return std::vector<Outgoing>{}; });
  EXPECT_FALSE(rig.unanswered(kProbe));  // the marker goes unanswered too

  rig.sim->setAnswerHook([](const Incoming&, std::vector<Outgoing> normal) {
    // Needs a non-empty list, which a probe gives. Appending a vector's own element is allowed
    // even when it reallocates.
    normal.push_back(normal.front());
    return normal;
  });
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
  // Fetches the second copy, which would otherwise be taken for the answer to the next request.
  EXPECT_EQ(rig.client.receive()->bytes, (Bytes{0xFF, 0x03, 0x00}));

  const std::string elsewhere = loopbackAddress(1);
  rig.sim->setAnswerHook([&](const Incoming&, std::vector<Outgoing> normal) {
    for (Outgoing& o : normal) o.fromAddress = elsewhere;
    return normal;
  });
  rig.client.send(rig.address, 10000, kProbe);
  const std::optional<Datagram> d = rig.client.receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fromAddress, elsewhere);
  EXPECT_EQ(d->fromPort, 10000);
  EXPECT_EQ(d->bytes, (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(Hooks, ADelayedAnswerLeavesAfterALaterUndelayedOne) {
  // The first probe's hook waits until the second is on its way, so the
  // second is answered within the first one's delay however slow the machine.
  rig.sim->setAnswerHook([this](const Incoming& in, std::vector<Outgoing> normal) {
    if (in.bytes[0] == 0x9F) {
      for (Outgoing& o : normal) o.delay = milliseconds(150);
      gate.waitHere();
    }
    return normal;
  });
  rig.client.send(rig.address, 10000, probeWithSequence(1));
  ASSERT_TRUE(gate.awaitArrival());
  rig.client.send(rig.address, 10000, probeWithSequence(2));
  gate.open();
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(2));
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(1));
}

TEST_F(Hooks, AHookMayDriveTheSimulatorFromItsThread) {
  rig.sim->setAnswerHook([&](const Incoming&, std::vector<Outgoing> normal) {
    rig.mm().setInterlocks(0x03);
    return normal;
  });
  // The normal answer was built before the hook ran, so its data byte is still 0 although the
  // interlocks read 0x03 afterwards. If the simulator held a lock that setInterlocks needs while
  // calling the hook, this would hang.
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0x01}), (Bytes{0xFF, 0x04, 0x00, 0x00}));
  EXPECT_EQ(rig.mm().interlocks(), 0x03);
}

TEST_F(Hooks, TheCaptureSeesEachDatagramAsItLeavesWithItsRealEnds) {
  // A COM command, and a frame answered twice: from another address at once
  // and from the MM 60 ms later; the capture shows them in the order they left.
  const std::string elsewhere = loopbackAddress(1);
  std::mutex lock;
  std::vector<WireDatagram> captured;
  std::vector<Bytes> bytes;
  rig.sim->setCaptureHook([&](const WireDatagram& d) {
    std::lock_guard<std::mutex> g(lock);
    captured.push_back(d);
    // A WireDatagram only points to its bytes, so they are copied during the call. Both vectors
    // grow together, and the same index means the same datagram.
    bytes.push_back(*d.bytes);
  });
  rig.sim->setAnswerHook([&](const Incoming& in, std::vector<Outgoing> normal) {
    if (in.localPort != 10000) return normal;
    normal.push_back(normal.front());
    normal.front().fromAddress = elsewhere;
    normal.back().delay = milliseconds(60);
    return normal;
  });
  const auto before = std::chrono::system_clock::now();
  rig.client.send(rig.address, 10002, {0x07});
  // Taking the COM answer before sending the probe fixes the order of the first three captured
  // entries.
  ASSERT_TRUE(rig.client.receive());
  rig.client.send(rig.address, 10000, kProbe);
  ASSERT_TRUE(rig.client.receive());
  ASSERT_TRUE(rig.client.receive());
  // The hook sees a datagram just after it left, so perhaps after it arrived.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(lock);
    return captured.size() == 5;
  }));
  rig.sim->setCaptureHook({});

  const std::string host = "127.0.0.1";
  const std::uint16_t me = rig.client.port();
  struct Expected {
    bool sent;
    std::string from;
    std::uint16_t fromPort;
    std::string to;
    std::uint16_t toPort;
    Bytes bytes;
  };
  const Expected expected[] = {
      {false, host, me, rig.address, 10002, {0x07}},
      {true, rig.address, 10002, host, me, {0x00, 0x00, 0x00}},
      {false, host, me, rig.address, 10000, kProbe},
      {true, elsewhere, 10000, host, me, {0xFF, 0x03, 0x00}},
      {true, rig.address, 10000, host, me, {0xFF, 0x03, 0x00}},
  };
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(captured.size(), std::size(expected));
  for (std::size_t i = 0; i < captured.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    EXPECT_EQ(captured[i].sent, expected[i].sent);
    EXPECT_EQ(captured[i].sourceAddress, expected[i].from);
    EXPECT_EQ(captured[i].sourcePort, expected[i].fromPort);
    EXPECT_EQ(captured[i].destinationAddress, expected[i].to);
    EXPECT_EQ(captured[i].destinationPort, expected[i].toPort);
    EXPECT_EQ(bytes[i], expected[i].bytes);
    // The first time is held against the clock reading taken before sending, each later one
    // against its predecessor, so times may be equal but never run backwards.
    EXPECT_GE(captured[i].time, i == 0 ? before : captured[i - 1].time);
  }
  EXPECT_GE(captured[4].time - captured[3].time, milliseconds(60));
}

class FaultInjection : public ::testing::Test {
 protected:
  void setFaults(Faults f) { rig.mm().setFaults(f); }
  HookGate gate;  // outlives the simulator, whose hooks may wait at it
  SimRig rig;
};

TEST_F(FaultInjection, DropEverythingThenNothing) {
  setFaults({.dropProbability = 1.0});
  {
    AnswerLog log(*rig.sim);
    for (int i = 0; i < 3; ++i) rig.client.send(rig.address, 10000, kProbe);
    EXPECT_EQ(log.first(3), (std::vector<std::size_t>{0, 0, 0}));
  }
  setFaults({});
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
}

// Which of n probes the MM answers with drop probability p, seen through the
// answer hook (it gets the answers after the faults).
std::vector<bool> dropPattern(std::uint64_t seed, int n) {
  // The fixture's own rig is running meanwhile, and an address cannot be bound twice, so this
  // simulator gets another one. It is destroyed on return, which frees the address for the next
  // call.
  RackConfig rack = oneMmRack(loopbackAddress(2), {});
  rack.seed = seed;
  Simulator sim(rack, std::make_shared<ManualTime>());
  sim.mm(rack.mms[0].address).setFaults({.dropProbability = 0.5});
  std::mutex lock;
  std::vector<bool> answered;
  sim.setAnswerHook([&](const Incoming&, std::vector<Outgoing> normal) {
    std::lock_guard<std::mutex> g(lock);
    answered.push_back(!normal.empty());
    // Nothing is sent whatever the faults decided; the pattern is read from the hook alone.
    return std::vector<Outgoing>{};
  });
  UdpClient client;
  for (int i = 0; i < n; ++i) client.send(rack.mms[0].address, 10000, kProbe);
  // The result is not checked here: after a timeout the pattern is too short, and the caller's
  // size check catches that.
  eventually([&] {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(answered.size()) == n;
  });
  sim.setAnswerHook({});
  return answered;
}

TEST_F(FaultInjection, RandomDropsRepeatForTheSameSeed) {
  const std::vector<bool> first = dropPattern(7, 64);
  const std::vector<bool> again = dropPattern(7, 64);
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first, again);
  const auto kept = std::count(first.begin(), first.end(), true);
  // With 64 probes at 0.5 about 32 are kept, with a standard deviation of 4, so these limits lie
  // six deviations out.
  EXPECT_GT(kept, 8);
  EXPECT_LT(kept, 56);
  EXPECT_NE(first, dropPattern(8, 64));
}

TEST_F(FaultInjection, DuplicatesWrongLengthAndDelay) {
  setFaults({.duplicateProbability = 1.0});
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_EQ(rig.client.receive()->bytes, (Bytes{0xFF, 0x03, 0x00}));

  setFaults({.lengthError = 2});
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x05, 0x00}));

  // The hook sees the answers after the faults: the delayed one waits there
  // until the faults are off and the next probe is on its way.
  rig.sim->setAnswerHook([this](const Incoming&, std::vector<Outgoing> normal) {
    if (normal.size() == 1 && normal[0].delay == milliseconds(150)) gate.waitHere();
    return normal;
  });
  setFaults({.delay = milliseconds(150)});
  rig.client.send(rig.address, 10000, probeWithSequence(1));
  ASSERT_TRUE(gate.awaitArrival());
  setFaults({});
  rig.client.send(rig.address, 10000, probeWithSequence(2));
  gate.open();
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(2));
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(1));
}

TEST_F(FaultInjection, StaleAnswerComesFirstWithThePreviousSequenceBits) {
  // An exchange with sequence 3 comes first, so that for probe 4 the stale answer starts with 0xBF
  // and the proper one with 0xCF.
  EXPECT_EQ(rig.ask(probeWithSequence(3)), answerWithSequence(3));
  setFaults({.staleAnswer = true});
  rig.client.send(rig.address, 10000, probeWithSequence(4));
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(3));
  EXPECT_EQ(rig.client.receive()->bytes, answerWithSequence(4));
}

TEST(FaultSettings, OutOfRangeValuesAreRefused) {
  SimRig rig;
  EXPECT_THROW(rig.mm().setFaults({.dropProbability = 1.5}), std::invalid_argument);
  EXPECT_THROW(rig.mm().setFaults({.delay = milliseconds(-1)}), std::invalid_argument);
  // A refused set must leave the faults in force as they were.
  EXPECT_EQ(rig.mm().faults().dropProbability, 0.0);
}

TEST(FaultSettings, ProbabilitiesThatAreNoNumberAreRefused) {
  SimRig rig;
  // Every ordered comparison with NaN is false, so a test for below 0 or above 1 alone would let
  // it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(rig.mm().setFaults({.dropProbability = nan}), std::invalid_argument);
  EXPECT_THROW(rig.mm().setFaults({.duplicateProbability = nan}), std::invalid_argument);
  EXPECT_EQ(rig.mm().faults().dropProbability, 0.0);
  EXPECT_EQ(rig.mm().faults().duplicateProbability, 0.0);
}

TEST(SimulatorStart, AnAddressThatCannotBeBoundIsNamed) {
  SimRig rig;
  try {
    // The rig still holds the address, so the constructor has to throw, and the message must name
    // that address.
    Simulator second(oneMmRack(rig.address, {}));
    FAIL() << "bound twice";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(rig.address), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace q7700sim::testing
