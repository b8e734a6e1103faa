// What the q7700-sim program prints and captures, the same on every system:
// whole lines on standard output, the --trace of every datagram, the --pcap
// capture, and the addresses it serves.
#pragma once

#include <string>

#include "pcap_file.h"
#include "q7700sim/simulator.h"

namespace q7700sim::program {

// Prints text at once, never interleaved with a line of another thread.
void say(const std::string& text);
// --trace: every datagram received and every answer sent back, as lines.
void traceTraffic(Simulator& sim);
// --pcap: every datagram into file, stamped with its time on the wire.
void captureTraffic(Simulator& sim, q77pcap::PcapFile& file);
// The "serving MM ..." lines and the rack as the console shows it.
void printServed(Simulator& sim);

}  // namespace q7700sim::program
