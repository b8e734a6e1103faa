// Binding IOM slots to the model found at their port, and running the
// model's init routine when the model changes.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::network {

// Registers productId at slot: when it differs from the slot's model, the slot
// gets the descriptor of productId (the no-model one for 0 and unknown numbers),
// its common fields are set, the session's iomCount follows, and the new
// model's init routine runs in the calling thread.
void registerModel(IomSlot& slot, std::int32_t initTimeout, std::int16_t productId, std::uint16_t firmwareVersion,
                   std::int32_t initRetries);

// registerModel with the descriptor already chosen (as the lookup of productId would).
void bindModel(IomSlot& slot, const IomTypeDescriptor& descriptor, std::int32_t initTimeout,
               std::int16_t productId, std::uint16_t firmwareVersion, std::int32_t initRetries);

}  // namespace q77::network
