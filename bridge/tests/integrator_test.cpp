// q77-bridge as integrators use it, against a mosquitto broker of the test's
// own and the simulated default rack: hostile and retained commands, MQTT 5
// requests, COM ports, retained values that turn stale, and modules that
// lose their settings behind the bridge's back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "bridge_run.h"
#include "q7700.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "test_broker.h"
#include "test_subscriber.h"

namespace q77bridge::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

bool online(const Received& r) { return r.payload.value("online", false); }
bool good(const Received& r) { return r.payload.value("status", -1) == 0 && !r.payload["v"].is_null(); }
bool flagged(const Received& r) { return r.payload.value("status", 0) != 0 && r.payload["v"].is_null(); }

class IntegratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7700sim::RackConfig rack = q7700sim::loadRackFile(DEFAULT_RACK);
    rack.mms.at(0).address = mm_;
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
    broker_.start();
  }

  std::string config(const std::string& extraMm = "") const {
    return "[bridge]\nsite = \"it\"\nscan_ms = 50\ntimeout_ms = 100\nretries = 1\nstatus_interval_ms = 1000\n"
           "[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker_.port()) +
           "\nclient_id = \"integrator-bridge\"\n"
           "[[mm]]\naddress = \"" + mm_ + "\"\n" + extraMm +
           "[[mm.module]]\nport = 0\nain_types = { ain0 = \"K\", ain1 = \"J\", ain2 = \"T\", ain3 = \"10V\" }\n"
           "[[mm.allow]]\nport = 7\nkinds = [\"relay\"]\n"
           "[[mm.allow]]\nport = 0\nkinds = [\"analog_output\"]\n";
  }

  std::string topic(const std::string& rest) const { return "q7700/it/" + mm_ + "/" + rest; }

  // The next result on the set topic's result topic after publishing payload.
  nlohmann::json command(TestSubscriber& sub, const std::string& setTopic, const std::string& payload) {
    return commandResult(sub, setTopic, payload, kWait);
  }

  const std::string mm_ = q7700sim::testing::loopbackAddress(0);
  TempDir dir_;
  TestBroker broker_{dir_};
  std::unique_ptr<q7700sim::Simulator> sim_;
};

TEST_F(IntegratorTest, HostileAndOddCommandsAreAnsweredAndTheBridgeGoesOn) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();

  // An id nested 50,000 deep: refused without the id, and the bridge lives on.
  const std::string deep = R"({"v": 1, "id": )" + std::string(50000, '[') + std::string(50000, ']') + "}";
  const nlohmann::json refused = command(sub, topic("7/7785/relay2/set"), deep);
  EXPECT_EQ(refused["error"], "malformed") << refused;
  EXPECT_FALSE(refused.contains("id"));
  EXPECT_EQ(command(sub, topic("7/7785/relay2/set"), R"({"v": 1, "id": 2})")["ok"], true);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x04);

  struct Case {
    std::string topic;
    std::string payload;
    std::string error;
  };
  const Case table[] = {
      {topic("16/7785/relay2/set"), "1", "malformed"},
      {topic("07/7785/relay2/set"), "1", "malformed"},
      {topic("7/0/relay2/set"), "1", "malformed"},
      {topic("7/7785/relay2/extra/set"), "1", "malformed"},
      {topic("com/9/set"), "x", "malformed"},
      {topic("nosuchname/set"), "1", "malformed"},
      {topic("0/7741/aout0/set"), R"({"v": 1e999})", "out of range"},
      {topic("0/7741/aout0/set"), "11", "out of range"},
      {topic("7/7785/relay2/set"), R"({"v": 1, "id": ")" + std::string(1 << 20, 'x') + "\"}", "malformed"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 30));
    const nlohmann::json r = command(sub, c.topic, c.payload);
    EXPECT_EQ(r["error"], c.error) << r.dump().substr(0, 300);
    EXPECT_FALSE(r.contains("id"));
  }
  // Plain payloads where a value is expected.
  EXPECT_EQ(command(sub, topic("7/7785/relay5/set"), "ON")["ok"], true);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x24);
  EXPECT_EQ(command(sub, topic("7/7785/relay5/set"), "false")["ok"], true);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x04);
  EXPECT_TRUE(bridge.process().running());
}

TEST_F(IntegratorTest, ARetainedCommandIsNeverCarriedOutAndAnsweredOnce) {
  TestSubscriber sub(broker_.port());
  const std::string set = topic("7/7785/relay2/set");
  const std::string result = topic("7/7785/relay2/result");
  sub.publish(set, R"({"v": 1, "id": "retained-1"})", true);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "restart");
    const std::size_t since = sub.received();
    BridgeRun bridge(dir_, config());
    ASSERT_TRUE(sub.waitSince(since, "q7700/it/bridge/integrator-bridge/status", kWait, online)) << bridge.err();
    // A live command after the subscription: its answer comes after any answer to the retained one.
    EXPECT_EQ(command(sub, topic("7/7785/relay6/set"), "1")["ok"], true);
    EXPECT_EQ(sub.count(result), 1u);
    const auto answer = sub.waitFor(result, kWait);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload["error"], "refused");
    EXPECT_NE(answer->payload["text"].get<std::string>().find("retained"), std::string::npos);
    EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x40);  // relay 2 never switched
    EXPECT_EQ(bridge.terminate(), 0);
  }
  // Published retained while the bridge runs: refused as well.
  const std::size_t since = sub.received();
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitSince(since, topic("status"), kWait, online)) << bridge.err();
  sub.publish(set, "1", true);
  EXPECT_TRUE(sub.waitFor(result, kWait, [](const Received& r) { return r.payload["error"] == "refused"; }));
  EXPECT_EQ(command(sub, topic("7/7785/relay6/set"), "0")["ok"], true);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x00);
}

TEST_F(IntegratorTest, AnMqtt5RequestGetsItsResultOnItsResponseTopicWithItsCorrelationData) {
  TestSubscriber sub(broker_.port(), "#");
  BridgeRun bridge(dir_, config());
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  sub.publish(topic("7/7785/relay1/set"), "1", false, "replies/client-9", "corr-\x01\x02");
  const auto reply = sub.waitFor("replies/client-9", kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->correlation, "corr-\x01\x02");
  EXPECT_EQ(reply->payload["ok"], true);
  EXPECT_TRUE(sub.waitFor(topic("7/7785/relay1/result"), kWait));  // and on the result topic as ever
  sub.publish(topic("7/7785/relay1/set"), "7", false, "replies/client-9", "corr-2");
  EXPECT_TRUE(sub.waitFor("replies/client-9", kWait, [](const Received& r) {
    return r.correlation == "corr-2" && r.payload["error"] == "out of range";
  }));
}

TEST_F(IntegratorTest, ComPortsAreOpenedAndAReceiveIsPublishedWhileARejectedSendIsAFailure) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config("[[mm.com]]\nport = 1\nbaud = 19200\ndata_bits = 7\nparity = \"even\"\nstop_bits = 2\n") +
                               "[[mm.allow]]\nport = 1\nkinds = [\"com_send\"]\n"
                               "[[mm.allow]]\nport = 2\nkinds = [\"com_send\"]\n");
  ASSERT_TRUE(sub.waitFor(topic("status"), kWait, online)) << bridge.err();
  const q7700sim::ComPortState com1 = sim_->mm(mm_).com(1).state();
  EXPECT_TRUE(com1.open);
  EXPECT_EQ(com1.baudDivisor, 12);
  EXPECT_EQ(com1.modeBits, 0x02 | 0x04 | 0x18);

  // COM 1 sends into its loopback line; what comes back is published.
  const nlohmann::json sent = command(sub, topic("com/1/set"), R"({"hex": "48 69 0D 0A FF"})");
  EXPECT_EQ(sent["ok"], true) << sent;
  const auto rx = sub.waitFor(topic("com/1/rx"), kWait);
  ASSERT_TRUE(rx);
  EXPECT_EQ(rx->payload["hex"], "48 69 0D 0A FF");
  EXPECT_EQ(rx->payload["text"], "Hi\r\n.");

  // COM 2 is not configured, so closed: the MM rejects the bytes.
  const nlohmann::json rejected = command(sub, topic("com/2/set"), "hello");
  EXPECT_EQ(rejected["ok"], false) << rejected;
  EXPECT_EQ(rejected["error"], "rejected");
  EXPECT_NE(rejected["com_status"].get<int>() & Q77_COM_REJECTED, 0);
  EXPECT_NE(rejected["text"].get<std::string>().find("REJ"), std::string::npos) << rejected;
  EXPECT_EQ(sim_->mm(mm_).com(2).state().bytesTransmitted, 0u);

  // A power cycle closes the COM ports; the bridge opens COM 1 again, set up as configured.
  const std::size_t since = sub.received();
  sim_->mm(mm_).powerCycle(300ms);
  const auto off = sub.waitSince(since, topic("status"), kWait, [](const Received& r) { return !online(r); });
  ASSERT_TRUE(off);
  std::size_t after = 0;
  for (const Received& r : sub.all()) {
    ++after;
    if (r.topic == off->topic && r.raw == off->raw) break;
  }
  ASSERT_TRUE(sub.waitSince(after, topic("status"), kWait, online));
  EXPECT_EQ(command(sub, topic("com/1/set"), "again")["ok"], true);
  EXPECT_TRUE(sub.waitFor(topic("com/1/rx"), kWait, [](const Received& r) { return r.payload["text"] == "again"; }));
  EXPECT_EQ(sim_->mm(mm_).com(1).state().baudDivisor, 12);
}

TEST_F(IntegratorTest, ValuesAreRetainedAndTurnStaleWhenTheMmStopsAnswering) {
  BridgeRun bridge(dir_, config());
  {
    TestSubscriber first(broker_.port());
    ASSERT_TRUE(first.waitFor(topic("status"), kWait, online)) << bridge.err();
    ASSERT_TRUE(first.waitFor(topic("7/7785/relay0"), kWait, good));
    // Later scans do not repeat a value that did not change.
    EXPECT_EQ(command(first, topic("7/7785/relay3/set"), "1")["ok"], true);
    ASSERT_TRUE(first.waitFor(topic("7/7785/relay3"), kWait, [](const Received& r) { return r.payload["v"] == 1; }));
    EXPECT_EQ(first.count(topic("7/7785/relay0")), 1u);
  }
  // A subscriber that comes later finds every value retained.
  TestSubscriber later(broker_.port());
  const auto kept = later.waitFor(topic("0/7741/ain3"), kWait);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->retained);
  EXPECT_TRUE(good(*kept));

  const std::size_t since = later.received();
  sim_->mm(mm_).setOffline(true);
  const auto down = later.waitSince(since, topic("status"), kWait, [](const Received& r) { return !online(r); });
  ASSERT_TRUE(down);
  for (const char* value : {"0/7741/ain0", "0/7741/ain3", "7/7785/relay0", "5/7762/counts0", "4/7746/ch0"}) {
    SCOPED_TRACE(value);
    const auto stale = later.waitFor(topic(value), kWait, flagged);
    ASSERT_TRUE(stale);
    EXPECT_EQ(Q77_STATUS_CLASS(stale->payload["status"].get<std::uint32_t>()), Q77_ERR_TIMEOUT);
    EXPECT_FALSE(stale->payload["text"].get<std::string>().empty());
  }
  {
    TestSubscriber meanwhile(broker_.port());
    const auto retainedStale = meanwhile.waitFor(topic("7/7785/relay0"), kWait);
    ASSERT_TRUE(retainedStale);
    EXPECT_TRUE(flagged(*retainedStale));
  }
  const std::size_t beforeBack = later.received();
  sim_->mm(mm_).setOffline(false);
  EXPECT_TRUE(later.waitSince(beforeBack, topic("7/7785/relay0"), kWait, good));
  EXPECT_TRUE(later.waitFor(topic("status"), kWait, online));
}

TEST_F(IntegratorTest, NamesReplaceAddressAndModelAndDiscoveryDescribesEveryChannel) {
  TestSubscriber sub(broker_.port(), "#");
  const std::string named =
      "[bridge]\nsite = \"it\"\nscan_ms = 50\ntimeout_ms = 100\nhome_assistant = true\n"
      "[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker_.port()) + "\nclient_id = \"named\"\n"
      "[[mm]]\naddress = \"" + mm_ + "\"\nname = \"rack-a\"\n"
      "[[mm.module]]\nport = 0\nain_types = { ain0 = \"K\" }\nnames = { ain0 = \"boiler\" }\n"
      "[[mm.module]]\nport = 4\nstrain = { ch0 = { unit = \"kg\", scale = 416.6667, offset = 0.0024 } }\n"
      "[[mm.module]]\nport = 7\nnames = { relay4 = \"pump\" }\n"
      "[[mm.allow]]\nport = 7\nkinds = [\"relay\"]\n";
  BridgeRun bridge(dir_, named);
  ASSERT_TRUE(sub.waitFor("q7700/it/rack-a/status", kWait, online)) << bridge.err();
  const auto boiler = sub.waitFor("q7700/it/rack-a/boiler", kWait, good);
  ASSERT_TRUE(boiler);
  EXPECT_NEAR(boiler->payload["v"].get<double>(), 500.0, 3.0);
  EXPECT_TRUE(boiler->retained || boiler->payload["u"] == "°C");
  // The example's load cell scale: 12.5 kg on a 100 kg cell of 2 mV/V.
  const auto load = sub.waitFor("q7700/it/rack-a/4/7746/ch0", kWait, good);
  ASSERT_TRUE(load);
  EXPECT_NEAR(load->payload["v"].get<double>(), 12.5, 0.2);

  EXPECT_EQ(command(sub, "q7700/it/rack-a/pump/set", "ON")["ok"], true);
  EXPECT_EQ(sim_->mm(mm_).outputs(7).at(0), 0x10);

  const auto channels = sub.waitFor("q7700/it/rack-a/channels", kWait);
  ASSERT_TRUE(channels);
  EXPECT_TRUE(channels->retained || channels->payload["address"] == mm_);
  bool sawBoiler = false;
  for (const auto& c : channels->payload["channels"]) {
    if (c["topic"] != "q7700/it/rack-a/boiler") continue;
    sawBoiler = true;
    EXPECT_EQ(c["type"], "K");
    EXPECT_EQ(c["unit"], "°C");
    EXPECT_EQ(c["port"], 0);
    EXPECT_EQ(c["model"], 7741);
  }
  EXPECT_TRUE(sawBoiler) << channels->payload;

  const auto pump = sub.waitFor("homeassistant/switch/q7700_it_rack_a/7_7785_relay4/config", kWait);
  ASSERT_TRUE(pump);
  EXPECT_EQ(pump->payload["command_topic"], "q7700/it/rack-a/pump/set");
  EXPECT_EQ(pump->payload["state_topic"], "q7700/it/rack-a/pump");
  EXPECT_EQ(pump->payload["availability_topic"], "q7700/it/rack-a/status");
  const auto sensor = sub.waitFor("homeassistant/sensor/q7700_it_rack_a/0_7741_ain0/config", kWait);
  ASSERT_TRUE(sensor);
  EXPECT_EQ(sensor->payload["device_class"], "temperature");
  EXPECT_EQ(sensor->payload["unit_of_measurement"], "°C");
  // An input is a binary sensor.
  EXPECT_TRUE(sub.waitFor("homeassistant/binary_sensor/q7700_it_rack_a/7_7785_in0/config", kWait));
  for (const Received& r : sub.all()) EXPECT_EQ(r.topic.find(mm_), std::string::npos) << r.topic;
}

TEST_F(IntegratorTest, ThermocouplesAreExactByDefaultAndAdditiveWhenConfigured) {
  struct Channel {
    const char* topic;
    double truth;
  };
  const Channel channels[] = {{"0/7741/ain0", 500.0}, {"0/7741/ain1", 150.0}, {"0/7741/ain2", -40.0}};
  double additiveT = 0;
  for (const char* method : {"exact", "additive"}) {
    SCOPED_TRACE(method);
    TestSubscriber sub(broker_.port());
    std::string text = config();
    text.replace(text.find("port = 0\n"), 9, std::string("port = 0\ncold_junction = \"") + method + "\"\n");
    BridgeRun bridge(dir_, text);
    for (const Channel& c : channels) {
      // This run's values, not the previous run's retained ones.
      const auto r = sub.waitFor(topic(c.topic), kWait, [](const Received& m) { return !m.retained && good(m); });
      ASSERT_TRUE(r) << bridge.err();
      const double v = r->payload["v"].get<double>();
      std::printf("%s %s: %.2f (truth %.1f)\n", method, c.topic, v, c.truth);
      if (std::string(method) == "exact") {
        EXPECT_NEAR(v, c.truth, 0.5);
      } else if (c.truth < 0) {
        additiveT = v;
      }
    }
    EXPECT_EQ(bridge.terminate(), 0);
  }
  // The additive method is known to be off on the T type below 0 °C: the switch really switches.
  EXPECT_GT(std::fabs(additiveT + 40.0), 1.0);
}

TEST(Program, VersionPrintsTheOneVersion) {
  TempDir dir;
  ChildProcess p({BRIDGE_PROGRAM_PATH, "--version"}, dir.file("out"), dir.file("err"));
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_NE(readFile(dir.file("out")).find(std::string("q77-bridge ") + Q77_VERSION_STRING), std::string::npos)
      << readFile(dir.file("out"));
}

// Another program on the same rack, through the library of this process.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& address) {
    EXPECT_EQ(Q77_DriverOpen(1), 0);
    EXPECT_EQ(Q77_BoardOpen(0, "0", address.c_str()), 0u);
    // No network reset: that would reset the rack, an event of its own. The
    // bridge has the MM online; this program only attaches and writes types.
    std::int16_t count = 0;
    EXPECT_TRUE(Q77_STATUS_ANSWERED(Q77_AttachAllIoms(0, 200, &count, nullptr, nullptr, 1)));
  }
  ~OtherProgram() { Q77_DriverClose(); }
  std::uint32_t setAllTypes(std::uint8_t type) {
    std::array<std::uint8_t, 16> types{};
    types.fill(type);
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    Q77_Sched7741_SetAinTypes(t, 0, types.data());
    return Q77_SchedExecute(t, 200, nullptr);
  }
};

TEST_F(IntegratorTest, AModuleThatLostItsSettingsIsFlaggedAndPutBack) {
  TestSubscriber sub(broker_.port());
  BridgeRun bridge(dir_, config());
  const std::string ain0 = topic("0/7741/ain0");  // K at 500 °C
  ASSERT_TRUE(sub.waitFor(ain0, kWait, good)) << bridge.err();

  // A good value is always the right one: K near 500 °C.
  const auto right = [](const Received& r) { return std::fabs(r.payload["v"].get<double>() - 500.0) < 3.0; };
  // Each event: the channel is flagged after it, then good (and right) again.
  const auto check = [&](const char* event, std::size_t since) {
    SCOPED_TRACE(event);
    const auto mark = sub.waitSince(since, ain0, kWait, flagged);
    ASSERT_TRUE(mark) << bridge.err();
    EXPECT_FALSE(mark->payload["text"].get<std::string>().empty());
    std::size_t after = 0;
    for (const Received& r : sub.all()) {
      ++after;
      if (r.topic == ain0 && r.raw == mark->raw) break;
    }
    const auto back = sub.waitSince(after, ain0, kWait, good);
    ASSERT_TRUE(back);
    for (const Received& r : sub.all()) {
      if (r.topic == ain0 && good(r)) {
        EXPECT_TRUE(right(r)) << r.payload;
      }
    }
  };

  {
    const std::size_t since = sub.received();
    OtherProgram other(mm_);
    EXPECT_EQ(other.setAllTypes(2), 0u);  // every input 10 V: the K channel's range changes
    check("types changed by another program", since);
  }
  std::size_t since = sub.received();
  sim_->mm(mm_).setStatusFlags(0, 0x80);
  check("the 7741's reset flag", since);
  EXPECT_EQ(sim_->mm(mm_).statusFlags(0) & 0x80, 0);  // cleared once the configuration is back

  since = sub.received();
  sim_->mm(mm_).setStatusFlags(255, 0x80);
  check("the MM's reset flag", since);
  EXPECT_EQ(sim_->mm(mm_).statusFlags(255) & 0x80, 0);

  // Off and on again: every module back in its power-on state, types included.
  since = sub.received();
  sim_->mm(mm_).powerCycle(300ms);
  check("a power cycle", since);
  EXPECT_EQ(sim_->mm(mm_).statusFlags(0) & 0x80, 0);
}

}  // namespace
}  // namespace q77bridge::testing
