#include "core/status.h"

namespace q77 {

std::uint32_t foldStatus(std::uint8_t mmStatus, const std::uint8_t (&iomStatus)[16]) {
  if (mmStatus & kResetFlag) return Q77_ERR_MM_RESET;
  // The lowest flagged port decides, whatever bit a higher port carries.
  for (std::uint8_t port = 0; port < 16; ++port) {
    const std::uint8_t flags = iomStatus[port] & kCountedStatusBits;
    if (flags == 0) continue;
    if (flags & kCommFlag) return portCode(Q77_ERR_IOM_COMM, port);
    if (flags & kResetFlag) return portCode(Q77_ERR_IOM_RESET, port);
    return portCode(Q77_ERR_IOM_STATUS, port);
  }
  return Q77_ERR_NONE;
}

}  // namespace q77
