// What the q7700-sim program reads before it serves, the same on every
// system: the rack file, and the --pcap file it is to write.
#pragma once

#include <memory>
#include <string>

#include "pcap_file.h"
#include "q7700sim/rack.h"

namespace q7700sim::program {

// Loads the rack and opens the capture (none for an empty pcapPath); 0, or
// the program's exit code once the reason has been printed.
int openInputs(const std::string& rackPath, const std::string& pcapPath, RackConfig& rack,
               std::unique_ptr<q77pcap::PcapFile>& capture);

}  // namespace q7700sim::program
