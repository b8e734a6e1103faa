// The constant table of IOM models and its lookup by product ID.
#pragma once

#include <cstdint>
#include <span>

#include "core/records.h"

namespace q77 {

// Every known IOM model, the no-model and MM rows included.
std::span<const IomTypeDescriptor> descriptorTable();
// The descriptor of an empty port (product ID 0); every slot holds it at session open.
const IomTypeDescriptor* noModelDescriptor();
// The descriptor of the MM's own port 255; never stored in a slot.
const IomTypeDescriptor* mmDescriptor();
// The descriptor of an IOM model; 0, 7705 and unknown numbers give the no-model descriptor.
const IomTypeDescriptor* lookupDescriptor(std::int16_t productId);

}  // namespace q77
