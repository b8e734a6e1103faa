// The scripted run behind the dissector's test: q7700-sim serves the default
// rack (moved to this process's loopback address) and writes its capture
// (--pcap), while this program drives it through the library, whose trace
// hook writes a second capture. The run: network reset, registration, reads
// and writes of every model, a COM exchange, a resent command (answers
// dropped by the simulator's fault) and a malformed answer (the fault that
// lengthens the first response frame).
//
//   q7700-capture-run SIM RACK SIM_PCAP LIBRARY_PCAP MALFORMED_PCAP
//
// MALFORMED_PCAP gets datagrams no MM or library sends (cut short, wrong
// lengths, unknown opcodes, seeded random bytes), written straight to the
// file. Prints one line per step; exits 1 when a step did not go as it should.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcap_file.h"
#include "pcap_trace.h"
#include "q7700.h"
#include "q7700sim/test_addresses.h"
#include "sim_process.h"

namespace {

constexpr std::uint32_t kHbd = 0;
constexpr int kTimeoutMs = 500;

int failures = 0;

void step(const std::string& what, bool ok) {
  std::cout << (ok ? "ok    " : "FAIL  ") << what << "\n";
  if (!ok) ++failures;
}

// Runs one transaction built by build; its status.
template <typename Build>
std::uint32_t transaction(Build build, int retries = 1) {
  Q77_HTRANSACT h = Q77_SchedOpen(kHbd, retries);
  if (h == nullptr) return Q77_ERR_BAD_TRANSACTION;
  build(h);
  return Q77_SchedExecute(h, kTimeoutMs, nullptr);
}

std::string rackAt(const std::string& rackPath, const std::string& address) {
  std::ifstream in(rackPath);
  std::stringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex("address = \"[0-9.]+\""), "address = \"" + address + "\"");
}

void readsAndWritesOfEveryModel() {
  // MM and generic actions.
  std::uint16_t link = 0;
  std::uint8_t interlocks = 0, address = 0;
  step("MM: link status, interlocks, watchdog; generic no-op and address", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7705_GetLinkStatus(h, &link);
         Q77_Sched7705_GetInterlocks(h, &interlocks);
         Q77_Sched7705_SetWatchdog(h, 0);
         Q77_Sched7700_Nop(h, 7);
         Q77_Sched7700_GetAddress(h, 7, &address);
       }) == 0 && link == 0x00FF);

  // 7741 at port 0.
  const std::uint8_t types[16] = {8, 7, 12, 2, 3};
  std::uint8_t typesBack[16] = {};
  double ains[16] = {}, aout = 0;
  std::uint8_t eeprom = 0;
  step("7741: input types, inputs, output, line frequency, EEPROM", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7741_SetAinTypes(h, 0, types);
         Q77_Sched7741_GetAinTypes(h, 0, typesBack);
         Q77_Sched7741_SetAout(h, 0, 0, 2.5);
         Q77_Sched7741_GetAout(h, 0, 0, &aout);
         Q77_Sched7741_SetLineFreq(h, 0, 1);
         Q77_Sched7741_ReadEeprom(h, 0, 0x10, &eeprom);
       }) == 0 && typesBack[0] == 8);
  step("7741: read the inputs", transaction([&](Q77_HTRANSACT h) { Q77_Sched7741_GetAins(h, 0, ains, 1); }) == 0 &&
                                    ains[3] > 1.2 && ains[3] < 1.3);

  // Digital modules at ports 1..3 and the relays at port 7.
  std::uint8_t image[6] = {0x5A, 0x01, 0, 0, 0, 0x80}, back[6] = {}, modes[4] = {0x0F, 0, 0, 0}, on = 0, off = 0;
  step("7723: outputs, inputs, modes, PWM", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7723_SetOutputs(h, 1, image);
         Q77_Sched7723_GetOutputs(h, 1, back);
         Q77_Sched7723_GetInputs(h, 1, back);
         Q77_Sched7723_SetModes(h, 1, modes);
         Q77_Sched7723_GetModes(h, 1, modes);
         Q77_Sched7723_SetPwmRatio(h, 1, 2, 30, 70);
         Q77_Sched7723_GetPwmRatio(h, 1, 2, &on, &off);
       }) == 0 && back[0] == 0x5A && on == 30);
  step("7727 and 7729: outputs, inputs, modes, PWM", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7727_SetOutputs(h, 2, image);
         Q77_Sched7727_GetInputs(h, 2, back);
         Q77_Sched7727_SetModes(h, 2, modes);
         Q77_Sched7727_GetPwmRatio(h, 2, 1, &on, &off);
         Q77_Sched7729_SetOutputs(h, 3, image);
         Q77_Sched7729_GetOutputs(h, 3, back);
         Q77_Sched7729_GetModes(h, 3, modes);
         Q77_Sched7729_SetPwmRatio(h, 3, 9, 10, 20);
       }) == 0 && back[1] == 0x01);
  std::uint8_t relays = 0;
  step("7785: relays", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7785_SetOutputs(h, 7, image);
         Q77_Sched7785_GetOutputs(h, 7, &relays);
         Q77_Sched7785_GetInputs(h, 7, &relays);
       }) == 0);

  // 7746 at port 4.
  std::int32_t samples[4] = {};
  std::uint8_t counters[4] = {};
  step("7746: mode, excitation, values", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7746_SetMode(h, 4, 1, 0x00080123);
         Q77_Sched7746_SetVoltages(h, 4, 0xAA);
         Q77_Sched7746_GetValues(h, 4, samples, counters);
       }) == 0);

  // Counters at ports 5 and 6.
  std::uint32_t counts = 0;
  std::uint16_t stamp = 0, status = 0;
  step("7762: encoder mode, common control, preload, counts, status", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7762_SetModeEncoder(h, 5, 0, 0, 0, 4);
         Q77_Sched7762_SetCommonControl(h, 5, 1000, 2);
         Q77_Sched7762_SetPreload(h, 5, 1, 1, 258);
         Q77_Sched7762_GetCounts(h, 5, 0, &counts, &stamp);
         Q77_Sched7762_GetStatus(h, 5, 1, &status);
       }) == 0);
  step("7768: PWM mode, output generator, counts", transaction([&](Q77_HTRANSACT h) {
         Q77_Sched7768_SetModePwmGen(h, 6, 1);
         Q77_Sched7768_OutEnable(h, 6, 1);
         Q77_Sched7768_SetOutMode(h, 6, 2);
         Q77_Sched7768_SetAmpl(h, 6, 5000);
         Q77_Sched7768_SetOutputFrq(h, 6, 1000);
         Q77_Sched7768_SetPWMFrq(h, 6, 20000);
         Q77_Sched7768_GetCounts(h, 6, &counts, nullptr);
         Q77_Sched7768_GetStatus(h, 6, &status);
       }) == 0);
}

void comExchange() {
  const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  std::uint8_t received[16] = {};
  std::uint16_t count = sizeof received, waiting = 0;
  bool ok = Q77_ComSetMode(kHbd, 1, 24, 0x03, 0x0C, kTimeoutMs, 1) < 0x100;
  ok = ok && Q77_ComOpen(kHbd, 1, kTimeoutMs, 1) == 0x01;
  ok = ok && Q77_ComSend(kHbd, 1, hello, sizeof hello, kTimeoutMs, 1) == 0x01;
  // The loopback line carries the bytes back at 9600 baud: bounded wait for all five.
  for (int i = 0; i < 100 && waiting < sizeof hello; ++i) {
    Q77_ComGetRxCount(kHbd, 1, &waiting, kTimeoutMs, 1);
    if (waiting < sizeof hello) ::usleep(5000);
  }
  ok = ok && Q77_ComReceive(kHbd, 1, received, &count, kTimeoutMs, 1) == 0x01 && count == sizeof hello;
  ok = ok && Q77_ComClose(kHbd, 1, kTimeoutMs, 1) < 0x100;
  step("COM1: mode, open, send, receive count, receive, close", ok && std::memcmp(received, hello, 5) == 0);
}

// Commands and answers between 127.0.0.1:40000 and an MM at 127.0.0.2: a
// product-ID answer first, so that port 0 holds a known model.
void writeMalformed(const std::string& path) {
  using Bytes = std::vector<std::uint8_t>;
  q77pcap::PcapFile file(path);
  const q77pcap::Endpoint host{0x7F000001, 40000};
  std::int64_t ns = 1'700'000'000'000'000'000;
  const auto command = [&](std::uint16_t port, const Bytes& b) {
    file.write(host, {0x7F000002, port}, b.data(), b.size(), ns += 1000);
  };
  const auto answer = [&](std::uint16_t port, const Bytes& b) {
    file.write({0x7F000002, port}, host, b.data(), b.size(), ns += 1000);
  };
  command(10000, {0x10, 0x03, 0xF5});
  answer(10000, {0x10, 0x05, 0x00, 0x1E, 0x3D});                     // port 0 holds a 7741
  const Bytes commands[] = {{}, {0x20}, {0x20, 0x00}, {0x20, 0x01, 0xFF}, {0x20, 0xFF, 0xF5}, {0x20, 0x04, 0x00},
                            {0x20, 0x03, 0x77}, {0x20, 0x03, 0x0D}, {0x33, 0x03, 0x99, 0x04, 0x03, 0x42},
                            {0x40, 0x03, 0xF5, 0x12, 0x03, 0xFF}};
  const Bytes answers[] = {{}, {0x20}, {0x20, 0x02}, {0x20, 0x09, 0x00, 0x01}, {0x20, 0x03, 0x00, 0x05},
                           {0x40, 0x04, 0x00}, {0x50, 0x03, 0x00}};
  for (const Bytes& b : commands) command(10000, b);
  for (const Bytes& b : answers) answer(10000, b);
  const Bytes com[] = {{}, {0x7F}, {0x10, 0x01}, {0x20}, {0x32, 0x05}, {0x80, 0x00}};
  for (const Bytes& b : com) command(10002, b);
  for (const Bytes& b : com) answer(10002, b);
  // Seeded random datagrams both ways on every port.
  std::mt19937 random(7700);
  for (int i = 0; i < 200; ++i) {
    Bytes b(random() % 40);
    for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(random());
    const auto port = static_cast<std::uint16_t>(10000 + i % 5);
    if (i % 2 == 0) command(port, b); else answer(port, b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: q7700-capture-run SIM RACK SIM_PCAP LIBRARY_PCAP MALFORMED_PCAP\n";
    return 2;
  }
  try {
    writeMalformed(argv[5]);
    const std::string address = q7700sim::testing::loopbackAddress(0);
    const std::string rack = std::string(argv[4]) + ".rack.toml";
    std::ofstream(rack) << rackAt(argv[2], address);
    SimProcess sim(argv[1], rack, argv[3]);
    if (!sim.waitFor("console ready")) throw std::runtime_error("the simulator did not start");
    std::remove(rack.c_str());

    q77pcap::PcapFile capture(argv[4]);
    Q77_SetTraceCallback(&q77pcap::writeTracedDatagram, &capture);
    if (Q77_DriverOpen(1) != 0 || Q77_BoardOpen(kHbd, nullptr, address.c_str()) != 0)
      throw std::runtime_error("the driver or the MM session did not open");

    step("network reset", Q77_ResetNetwork(kHbd) == 1);
    std::int16_t count = 0, ids[16] = {};
    std::uint8_t statusBytes[16] = {};
    step("registration", Q77_RegisterAllIoms(kHbd, kTimeoutMs, &count, ids, statusBytes, 1) == 0 && count == 8);
    readsAndWritesOfEveryModel();
    comExchange();

    // A try whose answer the simulator drops: the command goes out again.
    // The drops are seeded, so the same tries are dropped in every run.
    std::uint32_t stats[3] = {};
    bool resent = sim.command("fault drop 0.5", "drop 0.5");
    for (int i = 0; i < 20 && resent && stats[2] == 0; ++i) {
      transaction([](Q77_HTRANSACT h) { Q77_Sched7700_Nop(h, 1); }, 3);
      Q77_ReadStatistics(kHbd, stats);
    }
    step("a resent command", resent && stats[2] > 0);

    // An answer whose first frame's length byte is one too big.
    std::uint16_t link = 0;
    const bool faulted = sim.command("fault length 1", "length 1");
    step("a malformed answer",
         faulted && transaction([&](Q77_HTRANSACT h) { Q77_Sched7705_GetLinkStatus(h, &link); }, 0) ==
                        Q77_ERR_RESPONSE + Q77_MM_PORT);
    sim.command("fault off", "length 0");

    Q77_DriverClose();
    Q77_SetTraceCallback(nullptr, nullptr);
  } catch (const std::exception& e) {
    std::cerr << "q7700-capture-run: " << e.what() << "\n";
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
