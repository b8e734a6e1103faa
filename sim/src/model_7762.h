// 7762: four counter channels.
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7762(const ModelSettings& settings);

}  // namespace q7700sim
