// How long one read of a counter channel takes after the module sat idle,
// for a channel whose mode uses X's edges: a 1 MHz signal on A and X, latched
// at every leading edge of X (and, on a second channel, loading its preloads
// in turn there). One thread answers every MM of a simulator, so a slow read
// stalls them all. Prints one row per idle stretch; bounded: 5 stretches,
// 20 reads each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "q7700sim/simulator.h"

namespace {

using namespace std::chrono;
using q7700sim::Bytes;

constexpr int kPort = 3;
constexpr int kReads = 20;

void send(q7700sim::Simulator& sim, const std::string& address, const Bytes& frame) {
  q7700sim::Incoming in;
  in.mmAddress = address;
  in.localPort = 10000;
  in.fromAddress = "127.0.0.1";
  in.bytes = frame;
  (void)sim.answerInProcess(in);
}

}  // namespace

int main() {
  q7700sim::RackConfig rack;
  q7700sim::MmConfig mm;
  mm.address = "127.0.0.1";
  q7700sim::ModuleConfig counter{.port = kPort, .model = 7762, .firmware = 0x0100, .settings = {}};
  for (const char* ch : {"ch0_", "ch1_"}) {
    counter.settings[std::string(ch) + "source"] = "signal";
    counter.settings[std::string(ch) + "frequency"] = "1000000";
  }
  mm.modules.push_back(counter);
  rack.mms.push_back(mm);
  auto clock = std::make_shared<q7700sim::ManualTime>();
  q7700sim::Simulator sim(rack, clock);
  // Channel 0: latch at X. Channel 1: preloads 1000 and 5000 in turn at X, latch at X.
  send(sim, mm.address, {kPort, 0x05, 0x01, 0x00, 0x02});
  send(sim, mm.address, {kPort, 0x0F, 0x13, 0xE8, 0x03, 0, 0, 0x14, 0x88, 0x13, 0, 0, 0x11, 0x02, 0x06});
  q7700sim::MainModule& module = sim.mm(mm.address);

  std::printf("%-14s %-22s %-14s %-14s\n", "idle (s)", "edges of X idle", "read (us)", "ch0 latched");
  for (const double idle : {0.02, 2.0, 20.0, 200.0, 2000.0}) {
    std::vector<double> micros;
    std::string latched;
    for (int r = 0; r < kReads; ++r) {
      clock->advance(duration_cast<nanoseconds>(duration<double>(idle)));
      const auto start = steady_clock::now();
      latched = module.reading(kPort, "ch0_latched");
      (void)module.reading(kPort, "ch1_latched");
      micros.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-14g %-22.0f %-14.1f %-14s\n", idle, idle * 1e6, micros[micros.size() / 2], latched.c_str());
  }
  std::printf("(read: the median of %d reads of both channels)\n", kReads);
  return 0;
}
