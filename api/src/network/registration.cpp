#include "network/registration.h"

#include "core/descriptors.h"

namespace q77::network {

namespace {

bool isModel(const IomTypeDescriptor* descriptor) { return descriptor->productId != Q77_MODEL_NONE; }

}  // namespace

void registerModel(IomSlot& slot, std::int32_t initTimeout, std::int16_t productId, std::uint16_t firmwareVersion,
                   std::int32_t initRetries) {
  bindModel(slot, *lookupDescriptor(productId), initTimeout, productId, firmwareVersion, initRetries);
}

void bindModel(IomSlot& slot, const IomTypeDescriptor& descriptor, std::int32_t initTimeout,
               std::int16_t productId, std::uint16_t firmwareVersion, std::int32_t initRetries) {
  // The same model again keeps everything, its model state included.
  if (slot.descriptor->productId == productId) return;

  const bool wasModel = isModel(slot.descriptor);
  const bool becomesModel = isModel(&descriptor);
  if (becomesModel && !wasModel) ++slot.session->iomCount;
  if (!becomesModel && wasModel) --slot.session->iomCount;

  slot.descriptor = &descriptor;
  slot.initRetries = initRetries;
  slot.stickyStatus = 0;
  slot.firmwareVersion = firmwareVersion;
  slot.initTimeout = initTimeout;
  if (descriptor.initRoutine != nullptr) descriptor.initRoutine(&slot);
}

}  // namespace q77::network
