// The bridge's password and TLS options reach a broker that demands them.
#include <gtest/gtest.h>

#include <thread>

#include "bridge_run.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "test_broker.h"
#include "test_subscriber.h"

namespace q77bridge::testing {
namespace {

using namespace std::chrono_literals;

class BrokerSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7700sim::RackConfig rack;
    rack.mms.push_back({mm_, 0x0105, 0, std::chrono::milliseconds(250), {{7, 7785, 0x0100, {}}}, {}});
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
  }

  std::string config(const std::string& brokerKeys) const {
    return "[bridge]\nsite = \"sec\"\nscan_ms = 50\n[broker]\nhost = \"127.0.0.1\"\nport = " +
           std::to_string(broker_.port()) + "\nclient_id = \"sec-bridge\"\n" + brokerKeys + "[[mm]]\naddress = \"" +
           mm_ + "\"\n";
  }

  // Runs a helper program to its end.
  void runTool(const std::vector<std::string>& argv) {
    ChildProcess p(argv, dir_.file("tool.out"), dir_.file("tool.err"));
    ASSERT_EQ(p.wait(30s), 0) << argv[0] << ": " << readFile(dir_.file("tool.err"));
  }

  const std::string mm_ = q7700sim::testing::loopbackAddress(0);
  TempDir dir_;
  TestBroker broker_{dir_};
  std::unique_ptr<q7700sim::Simulator> sim_;
};

bool online(const Received& r) { return r.payload.value("online", false); }

TEST_F(BrokerSecurityTest, ThePasswordComesFromItsFileOrVariableAndIsNeverPrinted) {
  const std::string password = "pw-7f3a9c";
  runTool({"/usr/bin/mosquitto_passwd", "-b", "-c", dir_.file("passwd"), "q77", password});
  // The subscriber of the test has its own account.
  runTool({"/usr/bin/mosquitto_passwd", "-b", dir_.file("passwd"), "watcher", "watch"});
  broker_.start("allow_anonymous false\npassword_file " + dir_.file("passwd") + "\n");
  const std::string passwordFile = dir_.write("bridge-password", password + "\n");
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> environment;
    bool connects;
  };
  const Case table[] = {
      {"file", "username = \"q77\"\npassword_file = \"" + passwordFile + "\"\n", {}, true},
      {"variable", "username = \"q77\"\npassword_env = \"Q77_TEST_PW\"\n", {"Q77_TEST_PW=" + password}, true},
      {"wrong", "username = \"q77\"\npassword_env = \"Q77_TEST_PW\"\n", {"Q77_TEST_PW=not-" + password}, false},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    TestSubscriberLogin login{"watcher", "watch"};
    TestSubscriber sub(broker_.port(), "q7700/#", login);
    BridgeRun bridge(dir_, config(c.keys), c.environment);
    const auto status = sub.waitFor("q7700/sec/bridge/sec-bridge/status", c.connects ? 10s : 3s, online);
    EXPECT_EQ(status.has_value(), c.connects) << bridge.err();
    bridge.terminate();
    EXPECT_EQ(bridge.out().find(password), std::string::npos);
    EXPECT_EQ(bridge.err().find(password), std::string::npos) << bridge.err();
    if (!c.connects) {
      EXPECT_NE(bridge.err().find("refused"), std::string::npos) << bridge.err();
    }
  }
}

TEST_F(BrokerSecurityTest, TlsWithTheCaFileAndAClientCertificateConnects) {
  const auto file = [&](const char* name) { return dir_.file(name); };
  const std::string openssl = "/usr/bin/openssl";
  dir_.write("san.ext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n");
  runTool({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out", file("ca.pem"),
           "-days", "1", "-subj", "/CN=q77 test CA"});
  for (const char* who : {"server", "client"}) {
    const std::string w = who;
    runTool({openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", file((w + ".key").c_str()), "-out",
             file((w + ".csr").c_str()), "-subj", w == "server" ? "/CN=127.0.0.1" : "/CN=q77-bridge"});
    runTool({openssl, "x509", "-req", "-in", file((w + ".csr").c_str()), "-CA", file("ca.pem"), "-CAkey",
             file("ca.key"), "-CAcreateserial", "-out", file((w + ".pem").c_str()), "-days", "1", "-extfile",
             file("san.ext")});
  }
  // The broker takes only clients with a certificate of the CA; the test's
  // subscriber listens on a second, plain listener.
  const int plain = freeLoopbackPort();
  broker_.start("allow_anonymous true\ncafile " + file("ca.pem") + "\ncertfile " + file("server.pem") + "\nkeyfile " +
                file("server.key") + "\nrequire_certificate true\nlistener " + std::to_string(plain) +
                " 127.0.0.1\n");
  std::unique_ptr<TestSubscriber> subscriber;
  for (int i = 0; i < 100 && !subscriber; ++i) {  // the broker opens its second listener a moment later
    try {
      subscriber = std::make_unique<TestSubscriber>(plain);
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(subscriber) << broker_.log();
  TestSubscriber& sub = *subscriber;
  {
    BridgeRun bridge(dir_, config("[broker.tls]\nca_file = \"" + file("ca.pem") + "\"\ncert_file = \"" +
                                  file("client.pem") + "\"\nkey_file = \"" + file("client.key") + "\"\n"));
    EXPECT_TRUE(sub.waitFor("q7700/sec/bridge/sec-bridge/status", 10s, online)) << bridge.err();
    EXPECT_TRUE(sub.waitFor("q7700/sec/" + mm_ + "/7/7785/relay0", 10s));
  }
  // A CA file that cannot be read stops the start, naming the option.
  BridgeRun missing(dir_, config("[broker.tls]\nca_file = \"" + file("no-such-ca.pem") + "\"\n"));
  EXPECT_EQ(missing.process().wait(10s), 2);
  EXPECT_NE(missing.err().find("TLS with ca_file " + file("no-such-ca.pem")), std::string::npos) << missing.err();
}

}  // namespace
}  // namespace q77bridge::testing
