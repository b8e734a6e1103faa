// The IOM models the library knows: one descriptor per model, with the
// largest frames it takes and answers and the hooks its family runs when a
// port is bound to it (modules/<family>_init.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "core/records.h"

namespace q77::modules {

// Every IOM model, in no particular order; neither the no-model nor the MM descriptor.
std::span<const IomTypeDescriptor> modelDescriptors();
// The descriptor of an IOM model; 0, 7705 and unknown numbers give the no-model descriptor.
const IomTypeDescriptor* lookupDescriptor(std::int16_t productId);

}  // namespace q77::modules
