// The two descriptors the core itself needs: the one of an empty port and the
// one of the MM's own port. The descriptors of the IOM models, with their
// init routines, are the modules' (modules/model_table.h).
#pragma once

#include "core/records.h"

namespace q77 {

// The descriptor of an empty port (product ID 0); every slot holds it at
// session open, and an unknown model is bound to it.
const IomTypeDescriptor* noModelDescriptor();
// The descriptor of the MM's own port 255; never stored in a slot.
const IomTypeDescriptor* mmDescriptor();

}  // namespace q77
