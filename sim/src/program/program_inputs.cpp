#include "program/program_inputs.h"

#include <iostream>
#include <stdexcept>

namespace q7700sim::program {

int openInputs(const std::string& rackPath, const std::string& pcapPath, RackConfig& rack,
               std::unique_ptr<q77pcap::PcapFile>& capture) {
  try {
    rack = loadRackFile(rackPath);
  } catch (const RackError& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  try {
    if (!pcapPath.empty()) capture = std::make_unique<q77pcap::PcapFile>(pcapPath);
  } catch (const std::runtime_error& e) {
    std::cerr << "q7700-sim: --pcap: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace q7700sim::program
