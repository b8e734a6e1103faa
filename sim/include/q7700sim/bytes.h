// A run of bytes as they travel in a datagram or an image.
#pragma once

#include <cstdint>
#include <vector>

namespace q7700sim {

using Bytes = std::vector<std::uint8_t>;

}  // namespace q7700sim
