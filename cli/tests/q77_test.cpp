// q77 against a simulated rack: what it prints, its exit status, and what it
// did to the modules.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pcap_reader.h"
#include "q7700.h"
#include "q7700sim/host_clear.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "support/program_run.h"
#include "support/rack_fixture.h"

namespace {

using q77test::moduleAt;

constexpr int kUnknownModel = 1234;
constexpr int kUsageError = 2;  // as every command-line tool: bad arguments

// One MM: an analog module (no q77 family of its own here), the three digital
// models, a relay module and a model the library does not know.
class Q77 : public ::testing::Test {
 protected:
  // Six modules, of which five register, since the model at port 9 is unknown: hence "5 IOMs" in
  // the scan tests. Port 5 stays empty for the failures that need a port without a module.
  void SetUp() override {
    startRack({moduleAt(0, 7741, 0x0102), moduleAt(1, 7723, 0x0102), moduleAt(2, 7727, 0x0100),
               moduleAt(3, 7729, 0x0100), moduleAt(7, 7785, 0x0105), moduleAt(9, kUnknownModel, 0x0201)});
  }

  void startRack(std::vector<q7700sim::ModuleConfig> modules) {
    q7700sim::MmConfig mm;
    mm.address = address_;
    mm.resetTime = std::chrono::milliseconds(20);
    mm.modules = std::move(modules);
    q7700sim::RackConfig rack;
    rack.mms.push_back(mm);
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
    // The rack powers up with its reset flags set; these tests start from a
    // rack a host already brought online (the reset flag has tests of its own).
    q7700sim::testing::clearResetFlagsAsHost(*sim_);
  }

  // Each call is a process of its own that registers afresh, so whatever carries over from one
  // call to the next was kept by the simulator. args is a copy, because the program's path goes in
  // front.
  q77test::Finished q77(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), Q77_PROGRAM);
    return q77test::runProgram(args, input);
  }

  // Asks the simulator directly, which lets a test compare what q77 printed with what the modules
  // really hold.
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
       {"MM " + address_ + ": model 7705, firmware 1.05, 5 IOMs attached\n",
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
    // Copies the bytes, because the datagram only points to them and they are compared after the
    // run.
    seen.push_back({d.sourceAddress, d.destinationAddress, d.sourcePort, d.destinationPort, *d.bytes});
  });
  // The process number keeps two test processes from writing the same file.
  const std::string path = ::testing::TempDir() + "q77_pcap_" + std::to_string(::getpid()) + ".pcap";
  const auto run = q77({"--pcap", path, "scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<q77pcap::CapturedDatagram> captured = q77pcap::readUdpCapture(path);
  std::remove(path.c_str());
  // The simulator's hook sees its last answer just after it left (bounded wait).
  for (int i = 0; i < 500; ++i) {
    {
      // The guard is released at the end of this block, before the sleep, so the hook can get the
      // lock and add its datagram. After 500 rounds of 2 ms, about a second, the loop gives up and
      // the comparison of sizes below reports the difference.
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
  // Without a lower bound, two empty lists would agree and the loop would test nothing.
  ASSERT_GE(captured.size(), 4u);
  for (std::size_t i = 0; i < captured.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    EXPECT_EQ(dotted(captured[i].source.address), seen[i].from);
    EXPECT_EQ(captured[i].source.port, seen[i].fromPort);
    EXPECT_EQ(dotted(captured[i].destination.address), seen[i].to);
    EXPECT_EQ(captured[i].destination.port, seen[i].toPort);
    EXPECT_EQ(captured[i].payload, seen[i].bytes);
  }
  // The first datagram of a run is q77's request to the MM, so it gives the direction and the
  // port.
  EXPECT_EQ(seen.front().to, address_);
  EXPECT_EQ(seen.front().toPort, 10000);
}

TEST_F(Q77, APcapFileThatCannotBeCreatedFailsTheRun) {
  // The directory is missing, so the file cannot be opened. The error passes through created as a
  // RunFailed, which main prints before it returns 1.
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
  for (const char* part : {"\"iom_count\":5", "{\"port\":3,\"model\":7729,\"registered\":true,\"firmware\":\"1.00\"",
                           "{\"port\":9,\"model\":1234,\"registered\":false", "\"link_status\":655",
                           "\"mm\":{\"model\":7705,\"firmware\":\"1.05\",\"status\":0}"}) {
    EXPECT_TRUE(contains(run.out, part)) << "missing: " << part << "\nin:\n" << run.out;
  }
}

// A scan shows an MM's reset flag and leaves it (and the outputs) as they
// are; a read flags what it shows with it; only --reset brings the MM
// online, which clears the flag.
TEST_F(Q77, ScanShowsTheMmResetFlagAndOnlyResetClearsIt) {
  console("flags mm 0x80");
  auto run = q77({"scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "MM status 0x80: reset since the flag was last cleared")) << run.out;
  EXPECT_TRUE(contains(run.out, "   3   7729      1.00  0x00\n")) << run.out;
  EXPECT_TRUE(contains(run.err, "q77: warning: ")) << run.err;
  EXPECT_TRUE(contains(console("show"), "status 0x80")) << console("show");
  // A read attaches all the same and flags what it shows with the MM's flag.
  run = q77({"dio", address_, "3", "get"});
  EXPECT_TRUE(contains(run.err, "q77: warning: ")) << run.err;
  EXPECT_TRUE(contains(run.err, "(0x9FF)")) << run.err;
  EXPECT_TRUE(contains(console("show"), "status 0x80")) << console("show");
  run = q77({"--reset", "scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(contains(run.out, "MM status 0x80")) << run.out;
  EXPECT_TRUE(contains(run.out, "5 IOMs attached")) << run.out;
  // The network reset's own lines only with -v, and then prefixed.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(console("show"), "status 0x00")) << console("show");
  run = q77({"--reset", "-v", "scan", address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (std::size_t at = 0; at < run.err.size(); at = run.err.find('\n', at) + 1)
    EXPECT_EQ(run.err.compare(at, 5, "q77: "), 0) << run.err;
}

TEST_F(Q77, PingCountsAnswersAndReportsTheRoundTrips) {
  const auto run = q77({"ping", address_, "-c", "3", "-i", "0.01"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;  // header, 3 replies, 2 summary
  EXPECT_TRUE(std::regex_search(run.out, std::regex("seq=3 time=[0-9]+\\.[0-9]{3} ms\n"))) << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("3 sent, 3 answered, 0% loss, round trip min/avg/max = [0-9.]+/[0-9.]+/[0-9.]+ ms\n")))
      << run.out;
}

TEST_F(Q77, PingOfASilentMmFailsWithFullLoss) {
  console("offline on");
  // With a time-out of 30 ms per try, the silent MM does not hold up the test for long.
  const auto run = q77({"--timeout", "30", "ping", address_, "-c", "2", "-i", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.out, "seq=1 time-out: the MM did not answer (0xA00)\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "2 sent, 0 answered, 100% loss\n")) << run.out;
  // Standard output still carries the replies and the summary; the failure itself is one line on
  // standard error.
  EXPECT_EQ(run.err, "q77: " + address_ + ": the MM answered no transaction\n");
}

struct DigitalCase {
  std::vector<std::string> args;  // after q77 dio ADDRESS
  std::string printed;            // after "ADDRESS port "
  std::string simOutputs;         // the simulator's "outputs PORT" afterwards, for that port
};

TEST_F(Q77, DioSetsAndReadsEveryDigitalModel) {
  // The cases share one rack and run in this order, each building on the outputs left before it.
  // On port 1, channel 47 on turns byte 5 from 06 into 06 | 80 = 86, and channel 0 off turns byte
  // 0 from 01 into 00; the mode case then expects those same bytes. In every row the inputs equal
  // the outputs. Moving a row means working out the later ones again.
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
    // An empty text marks a case that leaves the outputs alone, so there is nothing to ask the
    // simulator.
    if (!c.simOutputs.empty()) {
      // args[0] is the port, since the address is put in front only when the command line is
      // built.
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
  // Digital images are one number each, bit n for channel n, as the relays' byte.
  ASSERT_EQ(q77({"dio", address_, "3", "set", "0x01", "0x80"}).exitCode, 0);
  run = q77({"--json", "dio", address_, "3", "get"});
  EXPECT_TRUE(contains(run.out, "\"inputs\":32769,\"outputs\":32769,\"modes\":0}")) << run.out;
}

TEST_F(Q77, RelaySetsAllOrOneRelayAndReadsThemBack) {
  auto run = q77({"relay", address_, "7", "set", "0x81"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 7 (7785): inputs 81, relays 81\n");
  // Builds on the run before: 0x81 | 1 << 3 = 0x89. Had registering cleared the relays, the result
  // would be 0x08.
  run = q77({"relay", address_, "7", "channel", "3", "on"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 7 (7785): inputs 89, relays 89\n");
  EXPECT_TRUE(contains(console("outputs 7"), "89")) << console("outputs 7");
  run = q77({"--json", "relay", address_, "7", "get"});
  // JSON carries the bytes as decimal numbers: 137 is 0x89.
  EXPECT_EQ(run.out, "{\"address\":\"" + address_ + "\",\"port\":7,\"model\":7785,\"inputs\":137,\"relays\":137}\n");
}

TEST_F(Q77, IomActionsReadClearAndResetAnyModule) {
  // Address 255 stands for the MM itself and not for a module, and its line has no port.
  auto run = q77({"iom", address_, "255", "info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " MM: model 7705, firmware 1.05, address 0xFF, status 0x00\n");
  // info also works for a module the library does not know, unlike the commands tied to a model.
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
  // The flag is still set after the info run before, so neither reading it nor registering again
  // clears it; the clear action has to.
  run = q77({"iom", address_, "3", "clear", "0x04"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 3: cleared flags 0x04\n");
  EXPECT_TRUE(contains(q77({"iom", address_, "3", "info"}).out, "status 0x00\n"));

  // A reset clears the module's outputs; it registers again as the same model.
  q77({"dio", address_, "3", "set", "0xFF", "0xFF"});
  // The outputs were set to FF FF just before, so the 00 00 found afterwards comes from this reset
  // and not from a fresh rack.
  run = q77({"iom", address_, "3", "reset"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, address_ + " port 3: reset, registered again as 7729\n");
  EXPECT_TRUE(contains(console("outputs 3"), "00 00")) << console("outputs 3");
}

TEST_F(Q77, WatchPrintsOneTimedLinePerReading) {
  auto run = q77({"watch", address_, "7", "-n", "3", "-i", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::regex line("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z inputs 00, relays 00\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), line), std::sregex_iterator()), 3)
      << run.out;
  run = q77({"--json", "watch", address_, "3", "-n", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("^\\{\"time\":\"20[0-9-]{8}T[0-9:.]{12}Z\",\"address\"")))
      << run.out;
  EXPECT_TRUE(contains(run.out, "\"model\":7729,\"inputs\":0,\"outputs\":0,\"modes\":0,\"status\":0}\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "{\"address\":\"" + address_ + "\",\"port\":3,\"readings\":1,\"failed\":0,\"flagged\":0}\n"))
      << run.out;
}

// ping and watch run until Ctrl+C; then ping prints its summary, and both exit 0.
TEST_F(Q77, CtrlCEndsPingAndWatchCleanly) {
  q77test::RunningProgram ping({Q77_PROGRAM, "ping", address_, "-i", "0.05"});
  ASSERT_TRUE(ping.waitForOutput("seq=2 "));
  ping.signal(SIGINT);
  auto run = ping.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "ping statistics ---\n")) << run.out;
  EXPECT_TRUE(contains(run.out, " 0% loss, round trip")) << run.out;

  q77test::RunningProgram watch({Q77_PROGRAM, "watch", address_, "3", "-i", "0.05"});
  ASSERT_TRUE(watch.waitForOutput("inputs"));
  watch.signal(SIGINT);
  run = watch.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// Ctrl+C does not wait for the library: a run that waits for a silent MM
// with a minute of time-out ends at once; --reset waits --timeout at most.
TEST_F(Q77, CtrlCAndTimeoutEndWaitsForASilentMm) {
  console("offline on");
  q77test::RunningProgram ping({Q77_PROGRAM, "--timeout", "60000", "ping", address_});
  ASSERT_TRUE(ping.waitForOutput("PING "));
  ping.signal(SIGINT);
  auto run = ping.finish();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(contains(run.out, "0 sent, 0 answered")) << run.out;
  run = q77({"--timeout", "50", "--reset", "scan", address_});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "q77: " + address_ + ": bring the MM online: no success within 50 ms (--timeout)\n");
}

TEST_F(Q77, ComCarriesStandardInputToThePortAndTheAnswerBack) {
  // The simulated port's far side sends back what it receives.
  const auto run = q77({"com", address_, "2", "--baud", "115200"}, "hello, port\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "hello, port\n");
  // Asked after the program has ended: the port has to be closed again, while its divisor still
  // shows the speed that --baud chose.
  const std::string port = console("com 2");
  EXPECT_TRUE(contains(port, "COM2 closed")) << port;
  EXPECT_TRUE(contains(port, "divisor 2")) << port;
}

// find sweeps a subnet with no-ops and lists each MM that answers; scan
// takes several MMs and ranges.
TEST_F(Q77, FindSweepsASubnetAndScanTakesSeveralMms) {
  const std::string subnet = address_.substr(0, address_.rfind('.') + 1);
  auto run = q77({"find", subnet + "0/30"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, address_ + ": MM firmware 1.05, link status 0x028F, 0: 7741 1.02, 1: 7723 1.02"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "--- " + subnet + "0/30: 1 MM answered of 2 addresses ---\n")) << run.out;
  // The sweep sent no reset and no registration: a flag stays as it was.
  console("flags 3 0x80");
  ASSERT_EQ(q77({"find", subnet + "0/30"}).exitCode, 0);
  EXPECT_TRUE(contains(console("show"), "port  3: 7729  firmware 1.00  status 0x80")) << console("show");

  run = q77({"scan", address_ + "," + address_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'M'), 2 * std::count(run.out.begin(), run.out.begin() + run.out.find('\n'), 'M'))
      << run.out;
  run = q77({"--timeout", "20", "--retries", "0", "scan", subnet + "1-2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.out, "MM " + address_ + ": model 7705")) << run.out;
  EXPECT_TRUE(contains(run.err, "q77: " + subnet + "2: attach to the IOMs: time-out")) << run.err;
  EXPECT_TRUE(contains(run.err, "q77: 1 of 2 MMs could not be scanned\n")) << run.err;
}

// com maps what it sends and what it receives as terminal programs do.
TEST_F(Q77, ComMapsLineEndsBothWays) {
  auto run = q77({"com", address_, "2", "--omap", "lfcrlf"}, "hi\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "hi\r\n");
  run = q77({"com", address_, "2", "--omap", "lfcrlf", "--imap", "igncr"}, "hi\n");
  EXPECT_EQ(run.out, "hi\n");
  run = q77({"com", address_, "2", "--omap", "crlf,nonsense"});
  EXPECT_EQ(run.exitCode, kUsageError);
}

// One command line that has to fail, with the exit status and the error text it must give.
struct Failure {
  std::vector<std::string> args;  // @MM stands for the MM's address
  int exitCode;
  std::string err;  // the start of standard error, @MM replaced
};

TEST_F(Q77, FailuresAndBadArgumentsExitNonZeroWithOneLineOnStandardError) {
  const Failure cases[] = {
      {{"dio", "@MM", "0", "get"},
       1,
       "q77: @MM port 0 (7741): dio get: port 0 holds another model (0x700)\n"},
      {{"dio", "@MM", "5", "get"}, 1, "q77: @MM port 5: dio get: port 5 holds no IOM of a known model (0x605)\n"},
      {{"relay", "@MM", "3", "set", "1"}, 1, "q77: @MM port 3 (7729): relay set: port 3 holds another model (0x703)\n"},
      {{"dio", "@MM", "3", "set", "1"}, 1, "q77: @MM port 3 (7729): dio set: the module takes 2 output bytes, not 1\n"},
      {{"dio", "@MM", "2", "pwm", "8"},
       1,
       "q77: @MM port 2 (7727): dio pwm: channel 8 is not a PWM channel of the module (0..7)\n"},
      {{"dio", "@MM", "3", "channel", "16", "on"},
       1,
       "q77: @MM port 3 (7729): dio channel: channel 16 is not a channel of the module (0..15)\n"},
      {{"watch", "@MM", "9"},
       1,
       "q77: @MM port 9: watch: port 9 holds no IOM of a known model (0x609)\n"},
      {{"ain", "@MM", "3"}, 1, "q77: @MM port 3 (7729): ain: port 3 holds another model (0x703)\n"},
      {{"iom", "@MM", "5", "info"},
       1,
       "q77: @MM port 5: no module answers at the port (its bit in the link status 0x028F is clear)\n"},
      {{"aout", "@MM", "5", "get", "0"},
       1,
       "q77: @MM port 5: aout get: port 5 holds no IOM of a known model (0x605)\n"},
      {{"strain", "@MM", "0"},
       1,
       "q77: @MM port 0 (7741): strain: port 0 holds another model (0x700)\n"},
      {{"counter", "@MM", "7", "get"}, 1, "q77: @MM port 7 (7785): counter get: port 7 holds another model (0x707)\n"},
      {{"ain", "@MM", "0", "-t", "X"}, kUsageError, "--type"},
      {{"ain", "@MM", "0", "-t", "16=K"}, kUsageError, "--type"},
      {{"ain", "@MM", "0", "-u", "K"}, kUsageError, "--units"},
      {{"aout", "@MM", "0", "set", "0", "10.5"}, kUsageError, "VOLTS"},
      {{"aout", "@MM", "0", "set", "8", "1"}, kUsageError, "OUTPUT"},
      {{"counter", "@MM", "5", "mode", "0", "stepper"}, kUsageError, "APPLICATION"},
      {{"counter", "@MM", "5", "preload", "0", "2", "5"}, kUsageError, "INDEX"},
      {{"counter", "@MM", "5", "preload", "0", "0", "4294967296"}, kUsageError, "VALUE"},
      {{"dio", "@MM", "16", "get"}, kUsageError, "PORT"},
      {{"relay", "@MM", "7", "set", "0x100"}, kUsageError, "BYTE"},
      {{"dio", "@MM", "2", "pwm", "1", "10", "0"}, kUsageError, "ON_OFF"},
      {{"scan", "300.1.2.3"}, kUsageError, "ADDRESS"},
      {{"com", "@MM", "5"}, kUsageError, "N"},
      {{"com", "@MM", "1", "--baud", "1234"}, kUsageError, "--baud"},
      {{"iom", "@MM", "255", "reset"}, kUsageError, "PORT"},
      {{"scan"}, kUsageError, "q77: ADDRESS is required\nUsage: q77 [OPTIONS] scan [OPTIONS] ADDRESS\n"},
      {{}, kUsageError, "q77: A subcommand is required"},
      {{"frobnicate"}, kUsageError, "q77: "},
      {{"dio", "@MM", "3"}, kUsageError, "Usage: q77 [OPTIONS] dio [OPTIONS] ADDRESS PORT COMMAND\n"},
      {{"aout", "@MM", "0", "set", "0", "nan"}, kUsageError, "VOLTS"},
      {{"scan", "no-such-host.invalid"}, kUsageError, "no IPv4 address or known host"},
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
  EXPECT_EQ(run.err, "q77: " + address_ + ": attach to the IOMs: time-out: the MM did not answer (0xA00)\n");
  // Under --json the failure is an object on standard output as well.
  const auto json = q77({"--json", "--timeout", "30", "--retries", "0", "scan", address_});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out, "{\"error\":\"" + address_ +
                          ": attach to the IOMs: time-out: the MM did not answer (0xA00)\",\"status\":2560,"
                          "\"status_text\":\"time-out: the MM did not answer\"}\n");
}

// Uses no fixture, because help needs no rack: CLI11 stops at --help before a command's callback
// runs, so nothing is sent to 1.2.3.4.
TEST(Q77Help, EveryCommandHasHelpAndExitsZero) {
  // The first element spells out its type, from which the loop takes the type of the list; the
  // others can then be plain braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"scan", "--help"},
                                               {"ping", "--help"},
                                               {"iom", "--help"},
                                               {"dio", "--help"},
                                               {"relay", "--help"},
                                               {"com", "--help"},
                                               {"watch", "--help"},
                                               {"ain", "--help"},
                                               {"aout", "--help"},
                                               {"strain", "--help"},
                                               {"counter", "--help"},
                                               {"counter", "1.2.3.4", "5", "mode", "--help"},
                                               {"dio", "1.2.3.4", "1", "pwm", "--help"}}) {
    std::vector<std::string> argv = {Q77_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = q77test::runProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    EXPECT_TRUE(contains(run.out, "Usage:")) << args[0] << ": " << run.out;
  }
}

// Like moduleAt, but with simulator settings given by name, values as text.
q7700sim::ModuleConfig configured(int port, int model, std::map<std::string, std::string> settings) {
  q7700sim::ModuleConfig module = moduleAt(port, model);
  module.settings = std::move(settings);
  return module;
}

// The measuring models, without noise: a 7741 with a thermocouple and two
// voltages, a 7746 with a loaded cell, a 7762 with a shaft on channel 0, and
// a 7768 with nothing wired; a 7729 as the wrong model.
class Q77Measuring : public Q77 {
 protected:
  void SetUp() override {
    // Replaces the rack of Q77 entirely, so the ports mean something else here. The shaft makes
    // 600 / 60 = 10 turns a second at 1000 lines each, that is 10000 lines a second or 10 in a
    // millisecond, which the counter test relies on.
    startRack({configured(0, 7741,
                          {{"ain0", "tc K 500.0"},
                           {"ain3", "volts 1.234567"},
                           {"ain4", "volts 0.0425"},
                           {"ain5", "aout0"},
                           {"board_temp", "25.0"},
                           {"noise", "0"}}),
               moduleAt(3, 7729),
               configured(4, 7746,
                          {{"ch0_sensitivity", "2.0"},
                           {"ch0_rated_load", "100.0"},
                           {"ch0_zero_offset", "0.02"},
                           {"ch0_load", "12.5"},
                           {"noise_uv", "0"}}),
               configured(5, 7762, {{"ch0_source", "shaft"}, {"ch0_rpm", "600"}, {"ch0_lines", "1000"}}),
               moduleAt(6, 7768)});
  }

  // The number after "  CHANNEL  NAME" in a per-channel listing, with the rest of that line.
  static std::pair<double, std::string> channelValue(const std::string& out, int channel, const std::string& name) {
    std::smatch m;
    // The leading line break ties the match to the start of a line, so a channel number is not
    // found in the middle of another one. An empty name fits listings that put the value right
    // after the channel.
    const std::regex line("\n +" + std::to_string(channel) + "  " + (name.empty() ? "" : name + " +") +
                          "(-?[0-9.e+-]+) +([^\n]*)\n");
    // A missing line gives NaN, which fails every EXPECT_NEAR, and a text that says which channel
    // was not found.
    if (!std::regex_search(out, m, line))
      return {std::nan(""), "(no line for channel " + std::to_string(channel) + ")"};
    return {std::stod(m[1]), m[2]};
  }

  // The module keeps its calibrations in EEPROM records of 17 bytes: offset and
  // scale as little-endian doubles, then the sum of those 16 bytes.
  void storeCalibration(int channel, double offset, double scale) {
    // Starts at zero because the last byte is used as the running sum.
    std::uint8_t record[17]{};
    std::memcpy(record, &offset, 8);
    std::memcpy(record + 8, &scale, 8);
    // The sum is cut to one byte after each step, so it is the total modulo 256: 0xF0 + 0x20
    // leaves 0x10.
    for (int i = 0; i < 16; ++i) record[16] = static_cast<std::uint8_t>(record[16] + record[i]);
    // Records follow one another without gaps: channel 0 takes bytes 0 to 16, channel 1 starts at
    // 17. The module is the 7746 at port 4.
    for (int i = 0; i < 17; ++i)
      console("set 4 eeprom_" + std::to_string(17 * channel + i) + " " + std::to_string(record[i]));
  }
};

// One way to call ain and the reading expected from a single channel of its listing.
struct AinCase {
  std::vector<std::string> options;  // after q77 ain ADDRESS 0
  int channel;
  std::string type;
  double value, tolerance;
  std::string unit;
};

// The exact cold-junction method is the default; the additive one is the
// library's, a few degrees off where the emf is not linear.
TEST_F(Q77Measuring, AinReadsEachInputByItsTypeWithItsUnit) {
  const AinCase cases[] = {
      {{"-t", "K"}, 0, "TC K", 500.0, 0.2, "°C"},
      {{"-t", "k", "-u", "F", "--exact-cj"}, 0, "TC K", 932.0, 0.4, "°F"},
      {{"-t", "K", "--additive-cj"}, 0, "TC K", 500.0, 3.0, "°C"},
      {{"-t", "10v"}, 3, "10 V", 1.234567, 0.001, "V"},
      {{"-t", "K", "3=10v", "4=100mv"}, 4, "100 mV", 0.0425, 0.0002, "V"},
      {{"-t", "K", "3=10v"}, 3, "10 V", 1.234567, 0.001, "V"},
      {{"-t", "binlg"}, 3, "binary LG", 1.234567 * 32768 / 10, 4, "counts"},
  };
  for (const AinCase& c : cases) {
    std::vector<std::string> args = {"ain", address_, "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = q77(args);
    SCOPED_TRACE(c.options[1] + " channel " + std::to_string(c.channel));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(address_ + " port 0 (7741):\n", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 17) << run.out;
    const auto [value, unit] = channelValue(run.out, c.channel, c.type);
    EXPECT_NEAR(value, c.value, c.tolerance) << run.out;
    EXPECT_EQ(unit, c.unit) << run.out;
  }
  auto run = q77({"--json", "ain", address_, "0", "-t", "10v"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(
      contains(run.out, "{\"address\":\"" + address_ + "\",\"port\":0,\"model\":7741,\"inputs\":[{\"channel\":0,"))
      << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("\\{\"channel\":3,\"type\":\"10 V\",\"value\":1\\.234[0-9]*,\"unit\":\"V\"\\}")))
      << run.out;
}

// Attaching drives no output: what one run set, the next one reads.
TEST_F(Q77Measuring, AoutSetThenGetInAnotherRunReadsTheVoltageBack) {
  auto run = q77({"aout", address_, "0", "set", "0", "2.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(address_ + " port 0 \\(7741\\): output 0 2\\.(499[89]|5000|5001) V\n")))
      << run.out;
  run = q77({"--json", "aout", address_, "0", "get", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex("\\{\"address\":\"" + address_ +
                                                   "\",\"port\":0,\"model\":7741,\"output\":0,\"volts\":2\\.(499[89]|5000)[0-9]*\\}\n")))
      << run.out;
  // A scan and an ain of other programs leave it too.
  ASSERT_EQ(q77({"scan", address_}).exitCode, 0);
  ASSERT_EQ(q77({"ain", address_, "0"}).exitCode, 0);
  run = q77({"aout", address_, "0", "get", "0"});
  EXPECT_TRUE(std::regex_search(run.out, std::regex("output 0 2\\.(499[89]|5000) V\n"))) << run.out;
}

// Without --type, ain reads each input on the range the module has, whatever
// another program set; JSON and CSV keep every digit.
TEST_F(Q77Measuring, AinWithoutTypesReadsTheModulesRangesInFullPrecision) {
  ASSERT_EQ(q77({"ain", address_, "0", "-t", "K", "3=10v"}).exitCode, 0);
  auto run = q77({"ain", address_, "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto [value, unit] = channelValue(run.out, 4, "100 mV");
  EXPECT_NEAR(value, 0.0425, 0.0002) << run.out;
  EXPECT_EQ(unit, "V");
  std::tie(value, unit) = channelValue(run.out, 3, "10 V");
  EXPECT_NEAR(value, 1.234567, 0.001) << run.out;
  run = q77({"--json", "ain", address_, "0"});
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\{\"channel\":3,\"type\":\"10 V\",\"value\":1\\.23[0-9]{8,},")))
      << run.out;
  run = q77({"--csv", "ain", address_, "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("address,port,model,channel,type,value,unit\n" + address_ + ",0,7741,0,100 mV,0.0", 0), 0u)
      << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 17) << run.out;
}

TEST_F(Q77Measuring, StrainRestoresTheModulesCalibrationsBeforeReading) {
  // 12.5 of 100 at 2 mV/V plus 0.02 mV/V, at 3 V, of 25 mV full scale.
  const double fraction = (0.02 + 2.0 * 12.5 / 100.0) * 3.0 / 25.0;
  auto run = q77({"strain", address_, "4", "--raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto [value, rest] = channelValue(run.out, 0, "");
  EXPECT_NEAR(value, fraction, 1e-4) << run.out;
  EXPECT_TRUE(contains(rest, "offset 0, scale 1, tare 0, uncalibrated")) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n     word 0x20[0-9A-F]{6}, counter [0-9]+\n"))) << run.out;

  storeCalibration(0, fraction / 2, 100.0);
  run = q77({"strain", address_, "4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::tie(value, rest) = channelValue(run.out, 0, "");
  EXPECT_NEAR(value, fraction / 2 * 100.0, 1e-2) << run.out;
  EXPECT_TRUE(contains(rest, ", scale 100, tare 0, restored")) << run.out;
  EXPECT_TRUE(contains(run.out, "\n  1  ")) << run.out;
  EXPECT_FALSE(contains(run.out, "word")) << run.out;

  run = q77({"--json", "strain", address_, "4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"channels\":[{\"channel\":0,\"conversions\":")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"range\":\"inside\",\"offset\":0.0,\"scale\":1.0,\"tare\":0.0,\"restored\":false}]}"))
      << run.out;
}

TEST_F(Q77Measuring, CounterPreloadsSetsModesAndReadsLatchedCounts) {
  // Channel 2 has nothing wired: it keeps what was loaded.
  auto run = q77({"counter", address_, "5", "preload", "2", "0", "12345", "--load"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex(address_ + " port 5 \\(7762\\): channel 2 preload 0 = 12345, loaded\n"
                                     "  channel 2: counts 12345, timestamp [0-9]+, status 0x[0-9A-F]{4}\n")))
      << run.out;
  EXPECT_TRUE(contains(console("get 5 ch2_preload0"), " = 12345\n")) << console("get 5 ch2_preload0");

  // Channel 0 counts its shaft from its first use, the first get; a run takes
  // milliseconds, and the shaft makes 10 lines in one. What q77 printed is
  // what the module latched.
  ASSERT_EQ(q77({"counter", address_, "5", "get", "-c", "0"}).exitCode, 0);
  run = q77({"counter", address_, "5", "get"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\n  channel 0: counts ([0-9]+), "))) << run.out;
  const std::string latched = m[1].str();  // m points into run.out, which is replaced below
  EXPECT_TRUE(contains(console("get 5 ch0_latched"), " = " + latched + "\n")) << console("get 5 ch0_latched");
  EXPECT_GT(std::stoul(latched), 0u) << run.out;
  EXPECT_TRUE(contains(run.out, "\n  channel 2: counts 12345, ")) << run.out;
  EXPECT_TRUE(contains(run.out, "\n  channel 3: counts 0, ")) << run.out;
  // Without a latch the read gives the latch before.
  run = q77({"--json", "counter", address_, "5", "get", "-c", "0", "--no-latch"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"model\":7762,\"channels\":[{\"channel\":0,\"counts\":" + latched + ","))
      << run.out;

  run = q77({"counter", address_, "6", "mode", "0", "pwm-gen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch mode;
  ASSERT_TRUE(
      std::regex_search(run.out, mode, std::regex("port 6 \\(7768\\): channel 0 mode 0x([0-9A-F]{4}) \\(pwm-gen\\)\n")))
      << run.out;
  // The library keeps the word it wrote without bit 15.
  const std::string written = console("get 6 mode");
  ASSERT_TRUE(contains(written, " = ")) << written;
  EXPECT_EQ(std::stoi(written.substr(written.find(" = ") + 3)) & 0x7FFF, std::stoi(mode[1], nullptr, 16)) << written;

  run = q77({"counter", address_, "6", "preload", "1", "0", "5"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "q77: " + address_ + " port 6 (7768): counter preload: channel 1 is not a channel of the module (0..0)\n");
  EXPECT_TRUE(contains(q77({"counter", "--help"}).out, "start empty in every q77 run"));
}

// Through a power cycle of the MM, watch counts the silent readings, flags
// those whose value could be wrong (reset flags, the 7741's types lost) and
// reads right again once it has put its types back.
TEST_F(Q77Measuring, WatchGoesOnThroughAPowerCycle) {
  q77test::RunningProgram watch({Q77_PROGRAM, "--timeout", "50", "--retries", "0", "watch", address_, "0", "-t", "K",
                                 "-i", "0.05"});
  ASSERT_TRUE(watch.waitForOutput(" °C, "));
  console("power-cycle 200");
  ASSERT_TRUE(watch.waitForOutput(" failed: "));
  ASSERT_TRUE(watch.waitForOutput("settings may have been lost"));
  watch.signal(SIGINT);
  const auto run = watch.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // No line after the cycle shows a value without its flag, unless it reads right.
  const std::string after = run.out.substr(run.out.find(" failed: "));
  const std::regex reading("Z (-?[0-9.]+) °C, [^\n]*\n");
  for (auto it = std::sregex_iterator(after.begin(), after.end(), reading); it != std::sregex_iterator(); ++it) {
    const std::string line = (*it)[0];
    if (line.find(" [") == std::string::npos) {
      EXPECT_NEAR(std::stod((*it)[1]), 500.0, 0.5) << line;
    }
  }
  EXPECT_TRUE(std::regex_search(run.out, std::regex("[1-9][0-9]* failed, [1-9][0-9]* flagged ---\n"))) << run.out;
}

// A zero saved to the EEPROM is what a later run restores; the gate time
// reaches the counter.
TEST_F(Q77Measuring, StrainZeroSavedIsRestoredLaterAndCounterGateIsSet) {
  auto run = q77({"strain", address_, "4", "zero", "0", "--save", "--samples", "4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto [value, rest] = channelValue(run.out, 0, "");
  EXPECT_NEAR(value, 0.0, 1e-4) << run.out;
  EXPECT_TRUE(contains(rest, ", scale 1, tare 0, restored")) << run.out;
  run = q77({"strain", address_, "4"});
  std::tie(value, rest) = channelValue(run.out, 0, "");
  EXPECT_NEAR(value, 0.0, 1e-4) << run.out;
  EXPECT_TRUE(contains(rest, "restored")) << run.out;
  EXPECT_FALSE(contains(rest, "offset 0,")) << run.out;

  run = q77({"counter", address_, "5", "gate", "500", "--timestamp-unit", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "gate time 500 ms, timestamp unit 1\n")) << run.out;
  EXPECT_TRUE(contains(console("get 5 gate_ms"), " = 500\n")) << console("get 5 gate_ms");
}

// watch goes on through a silent MM and a 7741 whose types another program
// changed: each such reading says so, and right readings come back.
TEST_F(Q77Measuring, WatchFlagsWhatCouldBeWrongAndGoesOn) {
  q77test::RunningProgram watch({Q77_PROGRAM, "--timeout", "50", "--retries", "0", "watch", address_, "0", "-t", "K",
                                 "-i", "0.05"});
  ASSERT_TRUE(watch.waitForOutput(" °C, "));
  // Another program puts every input on the 10 V range.
  ASSERT_EQ(q77({"ain", address_, "0", "-t", "10v"}).exitCode, 0);
  ASSERT_TRUE(watch.waitForOutput("[the module's input ranges no longer match the types"));
  console("offline on");
  ASSERT_TRUE(watch.waitForOutput(" failed: "));
  console("offline off");
  console("flags 0 0x80");
  ASSERT_TRUE(watch.waitForOutput("settings may have been lost"));
  watch.signal(SIGINT);
  const auto run = watch.finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // After the mismatch the types were put back: K at 500 °C reads right again.
  const auto mismatch = run.out.find("[the module's input ranges");
  const auto after = run.out.find("\n", mismatch) + 1;
  std::smatch m;
  const std::string rest = run.out.substr(after);
  ASSERT_TRUE(std::regex_search(rest, m, std::regex("Z (-?[0-9.]+) °C, "))) << run.out;
  EXPECT_NEAR(std::stod(m[1]), 500.0, 0.5) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("--- " + address_ + " port 0: [0-9]+ readings, [1-9][0-9]* failed, "
                                                    "[1-9][0-9]* flagged ---\n")))
      << run.out;
}

TEST_F(Q77Measuring, WatchReadsEveryMeasuringModel) {
  const std::pair<std::string, std::string> cases[] = {
      {"0", "( -?[0-9.]+ V,?){16}"},
      {"4", "( -?[0-9.e+-]+,?){4}"},
      {"5", " counts [0-9]+, [0-9]+, 0, 0"},
      {"6", " counts 0"},
  };
  for (const auto& [port, reading] : cases) {
    const auto run = q77({"watch", address_, port, "-n", "2", "-i", "0"});
    ASSERT_EQ(run.exitCode, 0) << port << ": " << run.err;
    const std::regex line("T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z" + reading + "\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), line), std::sregex_iterator()), 2)
        << port << ": " << run.out;
  }
}

}  // namespace
