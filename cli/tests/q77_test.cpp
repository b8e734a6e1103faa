// q77 against a simulated rack: what it prints, its exit status, and what it
// did to the modules.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pcap_reader.h"
#include "q7700.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "support/program_run.h"
#include "support/rack_fixture.h"

namespace {

using q77test::moduleAt;

constexpr int kUnknownModel = 1234;
constexpr int kBadArgument = static_cast<int>(CLI::ExitCodes::ValidationError);

// One MM: an analog module (no q77 family of its own here), the three digital
// models, a relay module and a model the library does not know.
class Q77 : public ::testing::Test {
 protected:
  void SetUp() override {
    q7700sim::MmConfig mm;
    mm.address = address_;
    mm.resetTime = std::chrono::milliseconds(20);
    mm.modules = {moduleAt(0, 7741, 0x0102), moduleAt(1, 7723, 0x0102), moduleAt(2, 7727, 0x0100),
                  moduleAt(3, 7729, 0x0100), moduleAt(7, 7785, 0x0105), moduleAt(9, kUnknownModel, 0x0201)};
    q7700sim::RackConfig rack;
    rack.mms.push_back(mm);
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
  }

  q77test::Finished q77(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), Q77_PROGRAM);
    return q77test::runProgram(args, input);
  }

  std::string console(const std::string& line) { return sim_->command(line); }

  const std::string address_ = q7700sim::testing::loopbackAddress(0);
  std::unique_ptr<q7700sim::Simulator> sim_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Q77, ScanPrintsTheIomMapLinkInterlocksVersionsAndStatistics) {
  console("interlocks 0x05");
  const auto run = q77({"scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line :
       {"MM " + address_ + ": model 7705, firmware 1.05, 5 IOMs registered\n",
        std::string("   0   7741      1.02  0x00\n"), std::string("   1   7723      1.02  0x00\n"),
        std::string("   7   7785      1.05  0x00\n"),
        std::string("   9   1234      2.01  0x00  (model unknown to the library)\n"),
        std::string("link status 0x028F, interlocks 0x05\n"), std::string("library 2.0.5\n")}) {
    EXPECT_TRUE(contains(run.out, line)) << "missing: " << line << "in:\n" << run.out;
  }
  EXPECT_TRUE(std::regex_search(run.out, std::regex("statistics: sent [1-9][0-9]*, received [1-9][0-9]*, retries 0\n")))
      << run.out;
}

TEST_F(Q77, PcapHoldsEachDatagramOfTheRunAsTheSimulatorSawIt) {
  struct Seen {
    std::string from, to;
    std::uint16_t fromPort, toPort;
    std::vector<std::uint8_t> bytes;
  };
  std::mutex lock;
  std::vector<Seen> seen;
  sim_->setCaptureHook([&](const q7700sim::WireDatagram& d) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back({d.sourceAddress, d.destinationAddress, d.sourcePort, d.destinationPort, *d.bytes});
  });
  const std::string path = ::testing::TempDir() + "q77_pcap_" + std::to_string(::getpid()) + ".pcap";
  const auto run = q77({"--pcap", path, "scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<q77pcap::CapturedDatagram> captured = q77pcap::readUdpCapture(path);
  std::remove(path.c_str());
  // The simulator's hook sees its last answer just after it left (bounded wait).
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (seen.size() >= captured.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sim_->setCaptureHook({});

  const auto dotted = [](std::uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, &a, text, sizeof text));
  };
  std::lock_guard<std::mutex> g(lock);
  // The scan runs one exchange at a time: both sides list the same datagrams in the same order.
  ASSERT_EQ(captured.size(), seen.size());
  ASSERT_GE(captured.size(), 4u);
  for (std::size_t i = 0; i < captured.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    EXPECT_EQ(dotted(captured[i].source.address), seen[i].from);
    EXPECT_EQ(captured[i].source.port, seen[i].fromPort);
    EXPECT_EQ(dotted(captured[i].destination.address), seen[i].to);
    EXPECT_EQ(captured[i].destination.port, seen[i].toPort);
    EXPECT_EQ(captured[i].payload, seen[i].bytes);
  }
  EXPECT_EQ(seen.front().to, address_);
  EXPECT_EQ(seen.front().toPort, 10000);
}

TEST_F(Q77, APcapFileThatCannotBeCreatedFailsTheRun) {
  const auto run = q77({"--pcap", "/nonexistent-dir/run.pcap", "scan", address_});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "--pcap: /nonexistent-dir/run.pcap")) << run.err;
}

TEST_F(Q77, ScanAsJsonIsOneObjectWithTheMapAndTheUnknownModel) {
  const auto run = q77({"--json", "scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), '{');
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  for (const char* part : {"\"iomCount\":5", "{\"port\":3,\"model\":7729,\"registered\":true,\"firmware\":\"1.00\"",
                           "{\"port\":9,\"model\":1234,\"registered\":false", "\"linkStatus\":655",
                           "\"mm\":{\"model\":7705,\"firmware\":\"1.05\"}"}) {
    EXPECT_TRUE(contains(run.out, part)) << "missing: " << part << "\nin:\n" << run.out;
  }
}

// An MM that reports its reset flag is brought online before registering.
TEST_F(Q77, ScanBringsAnMmWithItsResetFlagOnline) {
  console("flags mm 0x80");
  const auto run = q77({"scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "5 IOMs registered")) << run.out;
  EXPECT_TRUE(contains(console("show"), "status 0x00")) << console("show");
}

TEST_F(Q77, PingCountsAnswersAndReportsTheRoundTrips) {
  const auto run = q77({"ping", address_, "-c", "3", "-i", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;  // header, 3 replies, 2 summary
  EXPECT_TRUE(std::regex_search(run.out, std::regex("seq=3 time=[0-9]+\\.[0-9]{3} ms\n"))) << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("3 sent, 3 answered, 0% loss, round trip min/avg/max = [0-9.]+/[0-9.]+/[0-9.]+ ms\n")))
      << run.out;
}

TEST_F(Q77, PingOfASilentMmFailsWithFullLoss) {
  console("offline on");
  const auto run = q77({"--timeout", "30", "ping", address_, "-c", "2", "-i", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.out, "seq=1 time-out: the MM did not answer (0xA00)\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "2 sent, 0 answered, 100% loss\n")) << run.out;
  EXPECT_EQ(run.err, "q77: " + address_ + ": the MM answered no transaction\n");
}

struct DigitalCase {
  std::vector<std::string> args;  // after q77 dio ADDRESS
  std::string printed;            // after "ADDRESS port "
  std::string simOutputs;         // the simulator's "outputs PORT" afterwards, for that port
};

TEST_F(Q77, DioSetsAndReadsEveryDigitalModel) {
  const DigitalCase cases[] = {
      {{"3", "set", "0xA5", "60"}, "3 (7729): inputs A5 3C, outputs A5 3C, modes 00 00\n", "A5 3C"},
      {{"2", "set", "0x81"}, "2 (7727): inputs 81, outputs 81, modes 00\n", "81"},
      {{"1", "set", "1", "2", "3", "4", "5", "0x06"},
       "1 (7723): inputs 01 02 03 04 05 06, outputs 01 02 03 04 05 06, modes 00 00 00 00\n",
       "01 02 03 04 05 06"},
      // One channel changes, the others stay: channel 47 is bit 7 of byte 5.
      {{"1", "channel", "47", "on"},
       "1 (7723): inputs 01 02 03 04 05 86, outputs 01 02 03 04 05 86, modes 00 00 00 00\n",
       "01 02 03 04 05 86"},
      {{"1", "channel", "0", "off"},
       "1 (7723): inputs 00 02 03 04 05 86, outputs 00 02 03 04 05 86, modes 00 00 00 00\n",
       "00 02 03 04 05 86"},
      // Firmware 1.02 of the 7723 takes the modes of 32 channels.
      {{"1", "mode", "0x01", "0", "0", "0x80"},
       "1 (7723): inputs 00 02 03 04 05 86, outputs 00 02 03 04 05 86, modes 01 00 00 80\n",
       ""},
      {{"3", "get"}, "3 (7729): inputs A5 3C, outputs A5 3C, modes 00 00\n", ""},
  };
  for (const DigitalCase& c : cases) {
    std::vector<std::string> args = {"dio", address_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = q77(args);
    EXPECT_EQ(run.exitCode, 0) << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, address_ + " port " + c.printed);
    if (!c.simOutputs.empty()) {
      EXPECT_TRUE(contains(console("outputs " + c.args[0]), c.simOutputs)) << console("outputs " + c.args[0]);
    }
  }
}

TEST_F(Q77, DioPwmSetsAndReadsTheRatioOfOneChannel) {
  auto run = q77({"dio", address_, "2", "pwm", "5", "10", "20"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 2 (7727): channel 5 PWM on 10 off 20 (counts of 2 ms)\n");
  run = q77({"--json", "dio", address_, "2", "pwm", "5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"address\":\"" + address_ + "\",\"port\":2,\"model\":7727,\"channel\":5,\"on\":10,\"off\":20}\n");
}

TEST_F(Q77, RelaySetsAllOrOneRelayAndReadsThemBack) {
  auto run = q77({"relay", address_, "7", "set", "0x81"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 7 (7785): inputs 81, relays 81\n");
  run = q77({"relay", address_, "7", "channel", "3", "on"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 7 (7785): inputs 89, relays 89\n");
  EXPECT_TRUE(contains(console("outputs 7"), "89")) << console("outputs 7");
  run = q77({"--json", "relay", address_, "7", "get"});
  EXPECT_EQ(run.out, "{\"address\":\"" + address_ + "\",\"port\":7,\"model\":7785,\"inputs\":137,\"relays\":137}\n");
}

TEST_F(Q77, IomActionsReadClearAndResetAnyModule) {
  auto run = q77({"iom", address_, "255", "info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " MM: model 7705, firmware 1.05, address 0xFF, status 0x00\n");
  run = q77({"iom", address_, "9", "info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      address_ + " port 9: model 1234, firmware 2.01, address 0x09, status 0x00 (model unknown to the library)\n");

  // A module's own flag is shown, and `clear` clears it.
  console("flags 3 0x04");
  run = q77({"iom", address_, "3", "info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "status 0x04\n")) << run.out;
  run = q77({"iom", address_, "3", "clear", "0x04"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 3: cleared flags 0x04\n");
  EXPECT_TRUE(contains(q77({"iom", address_, "3", "info"}).out, "status 0x00\n"));

  // A reset clears the module's outputs; it registers again as the same model.
  q77({"dio", address_, "3", "set", "0xFF", "0xFF"});
  run = q77({"iom", address_, "3", "reset"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 3: reset, registered again as 7729\n");
  EXPECT_TRUE(contains(console("outputs 3"), "00 00")) << console("outputs 3");
}

TEST_F(Q77, WatchPrintsOneTimedLinePerReading) {
  auto run = q77({"watch", address_, "7", "-n", "3", "-i", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::regex line("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} inputs 00, relays 00\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), line), std::sregex_iterator()), 3)
      << run.out;
  run = q77({"--json", "watch", address_, "3", "-n", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"model\":7729,\"inputs\":[0,0],\"outputs\":[0,0],\"modes\":[0,0],\"time\":\""))
      << run.out;
}

// ping and watch run until Ctrl+C; then ping prints its summary, and both exit 0.
TEST_F(Q77, CtrlCEndsPingAndWatchCleanly) {
  q77test::RunningProgram ping({Q77_PROGRAM, "ping", address_, "-i", "5"});
  ASSERT_TRUE(ping.waitForOutput("seq=2 "));
  ping.signal(SIGINT);
  auto run = ping.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "ping statistics ---\n")) << run.out;
  EXPECT_TRUE(contains(run.out, " 0% loss, round trip")) << run.out;

  q77test::RunningProgram watch({Q77_PROGRAM, "watch", address_, "3", "-i", "5"});
  ASSERT_TRUE(watch.waitForOutput("inputs"));
  watch.signal(SIGINT);
  run = watch.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(Q77, ComCarriesStandardInputToThePortAndTheAnswerBack) {
  // The simulated port's far side sends back what it receives.
  const auto run = q77({"com", address_, "2", "--baud", "115200"}, "hello, port\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "hello, port\n");
  const std::string port = console("com 2");
  EXPECT_TRUE(contains(port, "COM2 closed")) << port;
  EXPECT_TRUE(contains(port, "divisor 2")) << port;
}

struct Failure {
  std::vector<std::string> args;  // @MM stands for the MM's address
  int exitCode;
  std::string err;  // the start of standard error, @MM replaced
};

TEST_F(Q77, FailuresAndBadArgumentsExitNonZeroWithOneLineOnStandardError) {
  const Failure cases[] = {
      {{"dio", "@MM", "0", "get"},
       1,
       "q77: @MM port 0 (7741): dio get: port 0 holds another model; from a strain-gauge calibration routine: "
       "the port holds no 7746 (0x700)\n"},
      {{"dio", "@MM", "5", "get"}, 1, "q77: @MM port 5: dio get: port 5 holds no IOM of a known model (0x605)\n"},
      {{"relay", "@MM", "3", "set", "1"}, 1, "q77: @MM port 3 (7729): relay set: port 3 holds another model (0x703)\n"},
      {{"dio", "@MM", "3", "set", "1"}, 1, "q77: @MM port 3 (7729): dio set: the module takes 2 output bytes, not 1\n"},
      {{"dio", "@MM", "2", "pwm", "8"},
       1,
       "q77: @MM port 2 (7727): dio pwm: channel 8 is not a PWM channel of the module (0..7)\n"},
      {{"dio", "@MM", "3", "channel", "16", "on"},
       1,
       "q77: @MM port 3 (7729): dio channel: channel 16 is not a channel of the module (0..15)\n"},
      {{"watch", "@MM", "0"}, 1, "q77: @MM port 0 (7741): watch: q77 has no reading for model 7741\n"},
      {{"dio", "@MM", "16", "get"}, kBadArgument, "PORT"},
      {{"relay", "@MM", "7", "set", "0x100"}, kBadArgument, "BYTE"},
      {{"dio", "@MM", "2", "pwm", "1", "10", "0"}, kBadArgument, "ON_OFF"},
      {{"scan", "300.1.2.3"}, kBadArgument, "ADDRESS"},
      {{"com", "@MM", "5"}, kBadArgument, "N"},
      {{"com", "@MM", "1", "--baud", "1234"}, kBadArgument, "--baud"},
      {{"iom", "@MM", "255", "reset"}, kBadArgument, "PORT"},
      {{"scan"}, static_cast<int>(CLI::ExitCodes::RequiredError), "ADDRESS"},
      {{}, static_cast<int>(CLI::ExitCodes::RequiredError), "A subcommand"},
      {{"frobnicate"}, static_cast<int>(CLI::ExitCodes::RequiredError), "A subcommand"},
  };
  for (const Failure& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@MM" ? address_ : a);
    const auto run = q77(args);
    std::string expected = c.err;
    if (const auto at = expected.find("@MM"); at != std::string::npos) expected.replace(at, 3, address_);
    const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err;
    if (c.exitCode == 1)
      EXPECT_EQ(run.err, expected) << what;
    else
      EXPECT_TRUE(contains(run.err, expected)) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
}

TEST_F(Q77, AnMmThatDoesNotAnswerIsATimeOut) {
  console("offline on");
  const auto run = q77({"--timeout", "30", "--retries", "0", "dio", address_, "3", "get"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "q77: " + address_ + ": register the IOMs: time-out: the MM did not answer (0xA00)\n");
}

TEST(Q77Help, EveryCommandHasHelpAndExitsZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"scan", "--help"},
                                               {"ping", "--help"},
                                               {"iom", "--help"},
                                               {"dio", "--help"},
                                               {"relay", "--help"},
                                               {"com", "--help"},
                                               {"watch", "--help"},
                                               {"dio", "1.2.3.4", "1", "pwm", "--help"}}) {
    std::vector<std::string> argv = {Q77_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = q77test::runProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    EXPECT_TRUE(contains(run.out, "Usage:")) << args[0] << ": " << run.out;
  }
}

}  // namespace
