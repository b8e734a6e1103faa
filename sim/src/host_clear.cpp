#include "q7700sim/host_clear.h"

#include "wire.h"

namespace q7700sim::testing {

void clearResetFlagsAsHost(Simulator& simulator) {
  // Frame by frame: MM frame first (its first byte without sequence bits),
  // then one frame per IOM port; empty ports answer 0x40 and change nothing.
  Bytes datagram{wire::kMmPort, 4, wire::op::kClearStatus, wire::kStatusReset};
  for (int port = 0; port < wire::kIomPortCount; ++port)
    datagram.insert(datagram.end(), {static_cast<std::uint8_t>(port), 4, wire::op::kClearStatus, wire::kStatusReset});
  for (const std::string& address : simulator.addresses()) {
    Incoming incoming;
    incoming.mmAddress = address;
    incoming.localPort = wire::kFramePort;
    incoming.fromAddress = "127.0.0.1";
    incoming.bytes = datagram;
    (void)simulator.answerInProcess(incoming);
  }
}

}  // namespace q7700sim::testing
