// Carries out a checked command on the MM's own thread.
#pragma once

#include <cstdint>
#include <optional>

#include "command.h"
#include "module_io.h"

namespace q77bridge {

struct WriteResult {
  std::uint32_t status = 0;               // a status code of the library
  std::optional<std::uint8_t> comStatus;  // a COM send that the MM answered: its COM status byte
};

WriteResult execute(const Link& link, const Command& command);

}  // namespace q77bridge
