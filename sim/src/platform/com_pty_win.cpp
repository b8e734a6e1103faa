// Windows has no pseudo-terminals: a COM port's far side there is the UDP
// port or the loop, and asking for a pseudo-terminal says so.
#include <stdexcept>

#include "com_pty.h"

namespace q7700sim {

PtyFarEnd::PtyFarEnd(ComLineListener& listener) : listener_(listener) {
  throw std::runtime_error("no pseudo-terminal far side on Windows: use the udp or loop far side of the COM port");
}

PtyFarEnd::~PtyFarEnd() = default;

std::size_t PtyFarEnd::transmit(std::span<const std::uint8_t>, std::vector<std::uint8_t>&) { return 0; }

void PtyFarEnd::run() {}

void PtyFarEnd::closeAll() {}

}  // namespace q7700sim
