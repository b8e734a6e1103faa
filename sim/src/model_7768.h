// 7768: one counter channel and an output generator.
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7768(const ModelSettings& settings);

}  // namespace q7700sim
