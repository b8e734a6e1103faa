// The 7785 relay module: eight relays and an 8-bit input register. It uses
// the input and output commands of the small digital modules with a one-byte
// image; its relay write ignores model flags 0 and 1 as theirs does.
#pragma once

#include "modules/image_module.h"

namespace q77::modules {

using Relay7785 = ImageModule<Q77_MODEL_7785, 1>;

}  // namespace q77::modules
