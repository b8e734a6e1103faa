// 7785: eight relays CH0..CH7 and an 8-bit input register. The register is
// wired to read back the relays unless forced from outside.
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7785(const ModelSettings& settings);

}  // namespace q7700sim
