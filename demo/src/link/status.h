// The application's one reading of a driver result: what counts as done,
// what counts as the module having answered, and the words for a code. Every
// panel, tool and the link decide with these, never by masking codes by hand.
#pragma once

#include <QString>

#include <cstdint>

#include "q7700.h"

struct DriverApi;

namespace status {

// The call did all it was asked: 0 only. Q77_ERR_PENDING (0x001) is a
// transaction still on its way, not a success.
constexpr bool succeeded(std::uint32_t rc) { return rc == Q77_ERR_NONE; }

// The module answered and its data were written: success, or a flag it
// raised with its answer (reset, model flags). A communication-error flag
// (0x800 + port) does not count: such data are suspect.
constexpr bool answered(std::uint32_t rc) { return Q77_STATUS_ANSWERED(rc); }

// A registration bound the map: success, or only model flags of a module
// (0xC00 + port), which do not stop it.
constexpr bool mapRead(std::uint32_t rc) {
  return succeeded(rc) || Q77_STATUS_CLASS(rc) == Q77_ERR_IOM_STATUS;
}

// The result carries a reset flag: of an IOM (0x900 + port) or of the MM (0x9FF).
constexpr bool resetFlagged(std::uint32_t rc) { return Q77_STATUS_CLASS(rc) == Q77_ERR_IOM_RESET; }
constexpr bool mmReset(std::uint32_t rc) { return rc == Q77_ERR_MM_RESET; }
// The port a per-port code names (0xFF for the MM).
constexpr std::uint8_t portOf(std::uint32_t rc) { return static_cast<std::uint8_t>(Q77_STATUS_PORT(rc)); }

// "0xA00: <the library's words>", for messages and tooltips.
QString describe(const DriverApi& api, std::uint32_t rc);

}  // namespace status
