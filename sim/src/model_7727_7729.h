// 7727 (8 channels) and 7729 (16 channels): solid-state digital I/O with PWM
// on every channel. One command set; images are 1 or 2 bytes long.
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7727(const ModelSettings& settings);
std::unique_ptr<IomModel> makeModel7729(const ModelSettings& settings);

}  // namespace q7700sim
