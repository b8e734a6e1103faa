// q77-bridge against a mosquitto broker of the test's own and the simulated
// default rack (plus a second MM with one 7729), as a subscriber sees it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <thread>

#include "bridge_run.h"
#include "payloads.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "test_broker.h"
#include "test_subscriber.h"

namespace q77bridge::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7700sim::RackConfig rack = q7700sim::loadRackFile(DEFAULT_RACK);
    rack.mms.at(0).address = mm_;
    q7700sim::MmConfig second;
    second.address = secondMm_;
    second.modules.push_back({3, 7729, 0x0100, {}});
    rack.mms.push_back(second);
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
    broker_.start();
  }

  // The configuration of the tests: the default rack's units and types, and
  // writes allowed to the relays of port 7 and the digital outputs of port 3 only.
  std::string config(const std::string& extraBridge = "") const {
    return "[bridge]\nsite = \"test\"\nscan_ms = 50\ntimeout_ms = 100\nretries = 1\nstatus_interval_ms = 1000\n" +
           extraBridge + "[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker_.port()) +
           "\nclient_id = \"bridge-under-test\"\nreconnect_min_s = 1\nreconnect_max_s = 2\n"
           "[[mm]]\naddress = \"" + mm_ + "\"\n"
           "[[mm.module]]\nport = 0\nain_types = { ain0 = \"K\", ain1 = \"J\", ain2 = \"T\", ain3 = \"10V\", ain4 = \"100mV\" }\n"
           "[[mm.module]]\nport = 4\nstrain = { ch0 = { unit = \"kg\", scale = 100.0 }, ch1 = { unit = \"kg\" } }\n"
           "[[mm.allow]]\nport = 7\nkinds = [\"relay\"]\n"
           "[[mm.allow]]\nport = 3\nkinds = [\"digital_output\"]\n"
           "[[mm]]\naddress = \"" + secondMm_ + "\"\n";
  }

  std::string topic(const std::string& rest) const { return "q7700/test/" + mm_ + "/" + rest; }

  // The next result on resultTopic after publishing payload to its set topic.
  nlohmann::json command(TestSubscriber& sub, const std::string& setTopic, const std::string& payload) {
    return commandResult(sub, setTopic, payload, kWait);
  }

  const std::string mm_ = q7700sim::testing::loopbackAddress(0);
  const std::string secondMm_ = q7700sim::testing::loopbackAddress(1);
  TempDir dir_;
  TestBroker broker_{dir_};
  std::unique_ptr<q7700sim::Simulator> sim_;
};

bool online(const Received& r) { return r.payload.value("online", false); }

TEST_F(BridgeTest, ValuesOfTheDefaultRackArriveOnTheirTopicsWithTheirUnits) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  struct Expected {
    const char* topic;
    const char* unit;
    double value;
    double tolerance;
  };
  const Expected table[] = {
      {"0/7741/ain0", "°C", 500.0, 3.0},    // K thermocouple
      {"0/7741/ain1", "°C", 150.0, 3.0},    // J
      {"0/7741/ain2", "°C", -40.0, 3.0},    // T
      {"0/7741/ain3", "V", 1.234567, 0.01},
      {"0/7741/ain4", "V", 0.0425, 0.001},  // 100 mV range
      {"0/7741/aout0", "V", 0.0, 0.01},     // the simulator's power-on state
      {"3/7729/out0", "", 0, 0},
      {"5/7762/counts0", "count", -1, 0},
      {"6/7768/counts0", "count", -1, 0},
      {"7/7785/relay0", "", 0, 0},
      {"7/7785/in0", "", 0, 0},
      {"4/7746/ch0", "kg", -1, 0},
      {"4/7746/ch2", "", -1, 0},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.topic);
    const auto r = sub.waitFor(topic(e.topic), kWait, [](const Received& m) { return !m.payload["v"].is_null(); });
    ASSERT_TRUE(r) << bridge.err();
    EXPECT_EQ(r->payload["u"], e.unit);
    EXPECT_EQ(r->payload["status"], 0);
    EXPECT_TRUE(parseIsoTime(r->payload["t"].get<std::string>()));
    if (e.value >= 0 || e.tolerance > 0) {
      EXPECT_NEAR(r->payload["v"].get<double>(), e.value, e.tolerance);
    }
  }
  // The 7746's EEPROM starts erased: nothing saved to restore, channel 0 has its configured scale.
  const auto health = sub.waitFor(topic("status"), kWait, online);
  ASSERT_TRUE(health);
  EXPECT_TRUE(health->retained || health->payload["bridge"] == "bridge-under-test");
  EXPECT_EQ(health->payload["firmware"], "1.05");
  EXPECT_EQ(health->payload["ioms"].size(), 8u);
  EXPECT_EQ(health->payload["ioms"][0]["model"], 7741);
  EXPECT_EQ(health->payload["ioms"][4]["calibration"], "configured,none,none,none");
  EXPECT_TRUE(sub.waitFor("q7700/test/bridge/bridge-under-test/status", kWait, online));
}

TEST_F(BridgeTest, ARelayCommandSwitchesTheRelayAndItsResultArrives) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("7/7785/relay3"), kWait)) << bridge.err();

  const nlohmann::json result = command(sub, topic("7/7785/relay3/set"), R"({"v": 1, "id": "r-17"})");
  EXPECT_EQ(result["status"], 0) << result.dump();
  EXPECT_EQ(result["text"], "success");
  EXPECT_EQ(result["id"], "r-17");
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x08);
  EXPECT_TRUE(sub.waitFor(topic("7/7785/relay3"), kWait, [](const Received& m) { return m.payload["v"] == 1; }));

  EXPECT_EQ(command(sub, topic("7/7785/relay3/set"), R"({"v": false})")["status"], 0);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x00);
}

TEST_F(BridgeTest, CommandsTheConfigurationDoesNotAllowOrThatAreMalformedNeverReachTheModule) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  struct Case {
    std::string topic;
    std::string payload;
    std::string error;
  };
  const Case table[] = {
      {topic("0/7741/aout0/set"), R"({"v": 1.5})", "refused"},           // analog outputs: not allowed
      {topic("2/7727/out0/set"), R"({"v": 1})", "refused"},              // port 3's outputs only
      {"q7700/test/" + secondMm_ + "/3/7729/out0/set", R"({"v": 1})", "refused"},  // the second MM allows nothing
      {topic("7/7785/relay3/set"), R"(not json)", "malformed"},
      {topic("7/7785/relay3/set"), R"({"v": 2})", "out of range"},
      {topic("7/7785/relay3/set"), R"({"value": 1})", "malformed"},
      {topic("7/7785/relay9/set"), R"({"v": 1})", "malformed"},          // no such relay
      {topic("7/7785/in0/set"), R"({"v": 1})", "malformed"},             // an input
      {topic("com/1/set"), R"({"data": "hello"})", "refused"},
  };
  std::atomic<int> comDatagrams{0};
  sim_->setObserver([&](const q7700sim::Incoming& in) {
    if (in.localPort != 10000) ++comDatagrams;
  });
  for (const Case& c : table) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    const nlohmann::json r = command(sub, c.topic, c.payload);
    EXPECT_TRUE(r["status"].is_null()) << r.dump();
    EXPECT_EQ(r["error"], c.error) << r.dump();
  }
  EXPECT_EQ(comDatagrams, 0);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x00);
  EXPECT_EQ(sim_->mm(mm_).outputs(2), (q7700sim::Bytes{0}));
  EXPECT_EQ(sim_->mm(secondMm_).outputs(3), (q7700sim::Bytes{0, 0}));

  // Allowed, but the topic names another model than the port holds: the library's code for it.
  const nlohmann::json wrong = command(sub, topic("3/7727/out0/set"), R"({"v": 1})");
  EXPECT_EQ(wrong["status"], 0x703) << wrong.dump();
}

TEST_F(BridgeTest, ABrokerRestartMidRunIsSurvivedAndTheRetainedStateIsPublishedAgain) {
  BridgeRun bridge(dir_, config());
  {
    TestSubscriber sub(broker_.port());
    ASSERT_TRUE(sub.waitFor(topic("7/7785/relay0"), kWait)) << bridge.err();
  }
  broker_.stop();
  std::this_thread::sleep_for(1500ms);  // the bridge scans on without a broker
  ASSERT_TRUE(bridge.process().running());
  broker_.start();  // a new broker without persistence: nothing retained

  TestSubscriber sub(broker_.port());
  const auto health = sub.waitFor(topic("status"), 15s, online);
  ASSERT_TRUE(health) << bridge.err();
  EXPECT_TRUE(sub.waitFor("q7700/test/bridge/bridge-under-test/status", kWait, online));
  // Values come again, also those that did not change.
  EXPECT_TRUE(sub.waitFor(topic("7/7785/relay0"), kWait));
  EXPECT_TRUE(sub.waitForNext(topic("5/7762/counts0"), kWait));
  EXPECT_EQ(command(sub, topic("7/7785/relay1/set"), R"({"v": 1})")["status"], 0);
  EXPECT_NE(bridge.err().find("lost broker"), std::string::npos) << bridge.err();
  EXPECT_EQ(bridge.terminate(), 0);
}

TEST_F(BridgeTest, AnMmSetOfflineShowsInItsHealthWhileTheOtherKeepsPublishing) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  const std::string secondValue = "q7700/test/" + secondMm_ + "/3/7729/in0";
  ASSERT_TRUE(sub.waitFor(secondValue, kWait));

  sim_->mm(mm_).setOffline(true);
  const auto down = sub.waitForNext(topic("status"), kWait, [](const Received& m) { return !online(m); });
  ASSERT_TRUE(down);
  EXPECT_NE(down->payload["reason"].get<std::string>().find("no answer"), std::string::npos) << down->payload;
  // The second MM goes on: a change of its inputs is published.
  sim_->mm(secondMm_).setInputs(3, {0x01, 0x00});
  EXPECT_TRUE(sub.waitForNext(secondValue, kWait, [](const Received& m) { return m.payload["v"] == 1; }));

  sim_->mm(mm_).setOffline(false);
  EXPECT_TRUE(sub.waitForNext(topic("status"), kWait, online));
}

// Every MM is read from one thread. An MM that stops answering keeps only
// its own transactions waiting: its time-out here is long, so a value or a
// command of the other MM that waited for it would come after its health
// says it is offline.
TEST_F(BridgeTest, AnMmThatStopsAnsweringHoldsNoOtherMmNorItsCommands) {
  std::string slow = config() + "[[mm.allow]]\nport = 3\nkinds = [\"digital_output\"]\n";
  slow.replace(slow.find("timeout_ms = 100"), 16, "timeout_ms = 2500");
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, slow);
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  const std::string second = "q7700/test/" + secondMm_ + "/3/7729/";
  ASSERT_TRUE(sub.waitFor(second + "in0", kWait));

  const std::size_t mark = sub.received();
  sim_->mm(mm_).setOffline(true);
  sim_->mm(secondMm_).setInputs(3, {0x01, 0x00});
  EXPECT_TRUE(sub.waitSince(mark, second + "in0", kWait, [](const Received& m) { return m.payload["v"] == 1; }));
  EXPECT_EQ(command(sub, second + "out0/set", R"({"v": 1})")["status"], 0);
  EXPECT_FALSE(sub.waitSince(mark, topic("status"), 0ms, [](const Received& m) { return !online(m); }))
      << "the other MM waited for the silent one";
  EXPECT_TRUE(sub.waitSince(mark, topic("status"), kWait, [](const Received& m) { return !online(m); }));
  sim_->mm(mm_).setOffline(false);
}

// At QoS 0 nothing is acknowledged: a message counts as handed over once it
// is written, so values keep going out long past the queue limit.
TEST_F(BridgeTest, ValuesAtQos0KeepGoingOutPastTheQueueLimit) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config("qos = 0\nqueue_limit = 30\n"));
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  // The shaft's counts change at every scan: 20 scans publish far more than 30 messages.
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(sub.waitForNext(topic("5/7762/counts0"), kWait)) << n << bridge.err();
  EXPECT_EQ(bridge.terminate(), 0);
}

TEST_F(BridgeTest, ModulesThatComeAndGoRepublishTheIomMap) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  sim_->mm(mm_).unplug(2);
  const auto health = sub.waitForNext(topic("status"), kWait, [](const Received& m) {
    return m.payload["ioms"].size() == 7u;
  });
  ASSERT_TRUE(health);
  sim_->mm(mm_).plug(9, 7785);
  EXPECT_TRUE(sub.waitForNext(topic("9/7785/relay0"), kWait));
}

TEST_F(BridgeTest, SigtermEndsItCleanlyWithTheOfflineMessagesAndAKillLeavesTheLastWill) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    TestSubscriber sub(broker_.port());
    BridgeRun bridge(dir_, config());
    ASSERT_TRUE(sub.waitFor("q7700/test/bridge/bridge-under-test/status", kWait, online)) << bridge.err();
    ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online));
    bridge.process().signal(signal);
    const auto exit = bridge.process().wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, signal == SIGTERM ? 0 : -SIGKILL) << bridge.err();
    // What a consumer that subscribes afterwards finds retained.
    TestSubscriber later(broker_.port());
    const auto state = later.waitFor("q7700/test/bridge/bridge-under-test/status", kWait);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->retained);
    EXPECT_FALSE(online(*state));
    if (signal == SIGTERM) {
      const auto health = later.waitFor(topic("status"), kWait);
      ASSERT_TRUE(health);
      EXPECT_FALSE(online(*health));
      EXPECT_EQ(health->payload["reason"], "the bridge stopped");
    }
  }
}

}  // namespace
}  // namespace q77bridge::testing
