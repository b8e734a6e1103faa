#include "core/status.h"

#include <cstring>

namespace q77 {

std::uint32_t foldStatus(std::uint8_t mmStatus, const std::uint8_t (&iomStatus)[16]) {
  if (mmStatus & kResetFlag) return Q77_ERR_MM_RESET;
  // Most answers flag nothing: look at all 16 bytes at once first.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, iomStatus, sizeof low);
  std::memcpy(&high, iomStatus + sizeof low, sizeof high);
  if (((low | high) & (0x0101010101010101ull * kCountedStatusBits)) == 0) return Q77_ERR_NONE;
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
