// The 7727 (8 channels) and 7729 (16 channels) digital I/O modules, PWM on
// every channel. Their exports share one command set and differ only in the
// image length.
#pragma once

#include "modules/image_module.h"

namespace q77::modules {

using Digital7727 = ImageModule<Q77_MODEL_7727, 1>;
using Digital7729 = ImageModule<Q77_MODEL_7729, 2>;

}  // namespace q77::modules
