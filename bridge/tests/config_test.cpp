// The configuration file: what it gives, what it refuses, and where the
// password comes from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config.h"
#include "test_broker.h"

namespace q77bridge {
namespace {

const char* kFull = R"(
[bridge]
site = "plant1"
scan_ms = 250
deadband = 0.05
queue_limit = 50
[broker]
host = "broker.local"
port = 8883
client_id = "hall-3"
keepalive_s = 20
username = "bridge"
password_env = "Q77_TEST_PASSWORD"
[broker.tls]
ca_file = "/etc/ssl/plant-ca.pem"
cert_file = "/etc/q77/client.pem"
key_file = "/etc/q77/client.key"
[[mm]]
address = "127.0.0.9"
[[mm.module]]
port = 0
ain_types = { ain0 = "K", ain3 = "10V" }
channels = ["ain0", "ain3"]
temperature = "F"
[[mm.module]]
port = 5
gate_ms = 100
modes = { counts1 = 0x0040 }
latch_on_read = false
[[mm.allow]]
port = 7
kinds = ["relay", "digital_output"]
)";

TEST(Config, AFullFileGivesEverySetting) {
  const BridgeConfig c = parseConfig(kFull, "full.toml");
  EXPECT_EQ(c.site, "plant1");
  EXPECT_EQ(c.scanMs, 250);
  EXPECT_DOUBLE_EQ(c.deadband, 0.05);
  EXPECT_EQ(c.queueLimit, 50);
  EXPECT_EQ(c.broker.host, "broker.local");
  EXPECT_EQ(c.broker.port, 8883);
  EXPECT_EQ(c.broker.clientId, "hall-3");
  EXPECT_EQ(c.broker.tls.caFile, "/etc/ssl/plant-ca.pem");
  EXPECT_EQ(c.broker.tls.certFile, "/etc/q77/client.pem");
  EXPECT_EQ(c.broker.tls.keyFile, "/etc/q77/client.key");
  ASSERT_EQ(c.mms.size(), 1u);
  const MmConfig& mm = c.mms[0];
  ASSERT_NE(mm.module(0), nullptr);
  EXPECT_EQ(mm.module(0)->ainTypes.at(0), 8);
  EXPECT_EQ(mm.module(0)->ainTypes.at(3), 2);
  EXPECT_TRUE(mm.module(0)->fahrenheit);
  EXPECT_EQ(mm.module(0)->channels->size(), 2u);
  EXPECT_EQ(mm.module(5)->counter.gateMs, 100);
  EXPECT_EQ(mm.module(5)->counter.modes.at(1), 0x0040);
  EXPECT_FALSE(mm.module(5)->counter.latchOnRead);
  EXPECT_EQ(mm.module(1), nullptr);
  EXPECT_TRUE(mm.allows(7, WriteKind::Relay));
  EXPECT_TRUE(mm.allows(7, WriteKind::DigitalOutput));
  EXPECT_FALSE(mm.allows(7, WriteKind::AnalogOutput));
  EXPECT_FALSE(mm.allows(3, WriteKind::Relay));
}

TEST(Config, ValuesComPortsNamesAndTheColdJunctionMethod) {
  const BridgeConfig defaults = parseConfig("[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\n", "d.toml");
  EXPECT_EQ(defaults.valueQos, 1);
  EXPECT_TRUE(defaults.retainValues);
  EXPECT_FALSE(defaults.homeAssistant);
  EXPECT_TRUE(defaults.mms[0].module(0)->exactColdJunction);  // exact unless asked otherwise
  EXPECT_EQ(defaults.mms[0].topicName(), "127.0.0.9");

  const BridgeConfig c = parseConfig(
      "[bridge]\nqos = 0\nretain = false\nhome_assistant = true\ndiscovery_prefix = \"ha\"\n"
      "[[mm]]\naddress = \"127.0.0.9\"\nname = \"hall-3\"\n"
      "[[mm.com]]\nport = 2\nbaud = 115200\ndata_bits = 7\nparity = \"odd\"\nstop_bits = 2\n"
      "[[mm.module]]\nport = 0\ncold_junction = \"additive\"\nnames = { ain0 = \"boiler\" }\n",
      "c.toml");
  EXPECT_EQ(c.valueQos, 0);
  EXPECT_FALSE(c.retainValues);
  EXPECT_EQ(c.discoveryPrefix, "ha");
  const MmConfig& mm = c.mms[0];
  EXPECT_EQ(mm.topicName(), "hall-3");
  ASSERT_EQ(mm.coms.size(), 1u);
  EXPECT_EQ(mm.coms[0].divisor(), 2);
  EXPECT_EQ(mm.coms[0].modeBits(), 0x02 | 0x04 | 0x08);
  EXPECT_FALSE(mm.module(0)->exactColdJunction);
  EXPECT_EQ(mm.module(0)->names.at("ain0"), "boiler");
}

TEST(Config, TheExampleReadsAndItsLoadCellScaleFitsTheDefaultRack) {
  const BridgeConfig c = loadConfig(EXAMPLE_CONFIG);
  ASSERT_EQ(c.mms.size(), 1u);
  const ModuleConfig* strain = c.mms[0].module(4);
  ASSERT_NE(strain, nullptr);
  // The default rack's channel 0: 12.5 kg on a 100 kg cell of 2 mV/V, 0.02 mV/V zero offset, at 3 V
  // excitation into +-25 mV full scale: the fraction (0.02 + 0.25) x 3 / 25.
  const double fraction = (0.02 + 2.0 * 12.5 / 100.0) * 3.0 / 25.0;
  const StrainChannel& ch0 = strain->strain.at(0);
  EXPECT_NEAR((fraction - ch0.offset.value_or(0)) * ch0.scale.value_or(1), 12.5, 0.01);
  EXPECT_TRUE(c.mms[0].module(0)->exactColdJunction);
}

TEST(Config, NothingIsWritableByDefault) {
  const BridgeConfig c = parseConfig("[[mm]]\naddress = \"127.0.0.9\"\n", "min.toml");
  for (int port = 0; port < 16; ++port) {
    for (WriteKind k : {WriteKind::DigitalOutput, WriteKind::Relay, WriteKind::AnalogOutput, WriteKind::CounterPreset,
                        WriteKind::ComSend})
      EXPECT_FALSE(c.mms[0].allows(port, k));
  }
}

TEST(Config, WhatIsWrongIsNamedWithItsLine) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case table[] = {
      {"[[mm]]\naddress = \"127.0.0.9\"\n[broker]\npassword = \"secret\"\n", "password_file or password_env"},
      {"[[mm]]\naddress = \"127.0.0.9\"\nspeed = 3\n", "unknown key 'speed'"},
      {"[bridge]\nsite = \"a/b\"\n[[mm]]\naddress = \"127.0.0.9\"\n", "site must be"},
      {"[[mm]]\naddress = \"10.0.0\"\n", "dotted IPv4"},
      {"[bridge]\nscan_ms = 0\n[[mm]]\naddress = \"127.0.0.9\"\n", "scan_ms must lie in"},
      {"", "no [[mm]]"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm]]\naddress = \"127.0.0.9\"\n", "listed twice"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 16\n", "port must lie in"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\nain_types = { ain16 = \"K\" }\n", "no channel"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\nain_types = { ain1 = \"Q\" }\n", "input type"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 5\ngate_ms = 7\n", "even"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.allow]]\nport = 7\nkinds = [\"everything\"]\n", "kind of write"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.allow]]\nport = 7\n", "needs kinds"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.allow]]\nport = 0\nkinds = [\"com_send\"]\n", "COM port 1..4"},
      {"[broker.tls]\ncert_file = \"c.pem\"\n[[mm]]\naddress = \"127.0.0.9\"\n", "needs ca_file"},
      {"[broker.tls]\nca_file = \"ca.pem\"\ncert_file = \"c.pem\"\n[[mm]]\naddress = \"127.0.0.9\"\n", "both cert_file"},
      {"[[mm]\n", "bad.toml:1"},
      {"[bridge]\nqos = 3\n[[mm]]\naddress = \"127.0.0.9\"\n", "qos must lie in"},
      {"[[mm]]\naddress = \"127.0.0.9\"\nname = \"a/b\"\n", "an MM name"},
      {"[[mm]]\naddress = \"127.0.0.9\"\nname = \"status\"\n", "an MM name"},
      {"[[mm]]\naddress = \"127.0.0.9\"\nname = \"x\"\n[[mm]]\naddress = \"127.0.0.8\"\nname = \"x\"\n",
       "topic level x"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\nnames = { ain0 = \"+\" }\n", "channel name"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\nnames = { ain0 = \"a\" }\n[[mm.module]]\n"
       "port = 1\nnames = { in0 = \"a\" }\n",
       "given twice"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.module]]\nport = 0\ncold_junction = \"linear\"\n", "exact"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.com]]\nport = 5\n", "port must lie in 1..4"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.com]]\nport = 1\nbaud = 1000\n", "baud is one of"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.com]]\nport = 1\nparity = \"mark\"\n", "parity is"},
      {"[[mm]]\naddress = \"127.0.0.9\"\n[[mm.com]]\nport = 1\n[[mm.com]]\nport = 1\n", "configured twice"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    try {
      parseConfig(c.text, "bad.toml");
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
}

TEST(Config, ThePasswordComesFromItsFileOrItsVariableAndErrorsNeverShowIt) {
  testing::TempDir dir;
  BrokerConfig b;
  EXPECT_EQ(readPassword(b), "");
  b.passwordFile = dir.write("password", "s3cret-from-file\nsecond line\n");
  EXPECT_EQ(readPassword(b), "s3cret-from-file");
  b.passwordFile.clear();
  b.passwordEnv = "Q77_BRIDGE_TEST_PASSWORD";
  setenv("Q77_BRIDGE_TEST_PASSWORD", "s3cret-from-env", 1);
  EXPECT_EQ(readPassword(b), "s3cret-from-env");
  unsetenv("Q77_BRIDGE_TEST_PASSWORD");
  EXPECT_THROW(readPassword(b), ConfigError);
  b.passwordEnv.clear();
  b.passwordFile = dir.file("missing");
  EXPECT_THROW(readPassword(b), ConfigError);
}

}  // namespace
}  // namespace q77bridge
