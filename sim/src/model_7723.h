// 7723: 48 digital I/O channels, the first 32 with PWM. Its mode bits travel
// in an 8-bit pair of commands (channels 0..7) and a 32-bit pair (0..31).
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7723(const ModelSettings& settings);

}  // namespace q7700sim
