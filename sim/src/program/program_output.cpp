#include "program/program_output.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "numbers.h"

namespace q7700sim::program {

namespace {

std::mutex outputLock;

// The simulator names endpoints in dotted form; the capture wants numbers.
q77pcap::Endpoint endpointOf(const std::string& dotted, std::uint16_t port) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return {0, port};
  return {(a & 0xFFu) << 24 | (b & 0xFFu) << 16 | (c & 0xFFu) << 8 | (d & 0xFFu), port};
}

}  // namespace

void say(const std::string& text) {
  std::lock_guard<std::mutex> g(outputLock);
  std::cout << text << std::flush;
}

void traceTraffic(Simulator& sim) {
  sim.setAnswerHook([](const Incoming& in, std::vector<Outgoing> answers) {
    const std::string mm = in.mmAddress + ":" + std::to_string(in.localPort);
    std::string text = mm + " <- " + in.fromAddress + ":" + std::to_string(in.fromPort) + "  " + hexBytes(in.bytes) + "\n";
    if (answers.empty()) text += mm + " -> (no answer)\n";
    for (const Outgoing& a : answers)
      text += mm + " -> " + (a.bytes.empty() ? std::string("(empty datagram)") : hexBytes(a.bytes)) +
              (a.delay.count() > 0 ? "  (after " + std::to_string(a.delay.count()) + " ms)" : "") + "\n";
    say(text);
    return answers;
  });
}

void captureTraffic(Simulator& sim, q77pcap::PcapFile& file) {
  sim.setCaptureHook([&file](const WireDatagram& d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d.time.time_since_epoch()).count();
    file.write(endpointOf(d.sourceAddress, d.sourcePort), endpointOf(d.destinationAddress, d.destinationPort),
               d.bytes->data(), d.bytes->size(), ns);
  });
}

void printServed(Simulator& sim) {
  for (const std::string& a : sim.addresses())
    std::cout << "serving MM " << a << ": frames on UDP 10000, COM ports 1-4 on UDP 10001-10004\n";
  std::cout << sim.command("show") << std::flush;
}

}  // namespace q7700sim::program
