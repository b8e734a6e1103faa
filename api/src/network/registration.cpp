#include "network/registration.h"

#include "core/descriptors.h"
#include "modules/model_table.h"
#include "core/status.h"
#include "modules/generic_actions.h"
#include "modules/mm_actions.h"
#include "sched/one_shot.h"

namespace q77::network {

namespace {

// Clearing the reset and communication-error flags before reading the model.
constexpr std::uint8_t kClearLinkFlags = kResetFlag | kCommFlag;

bool isModel(const IomTypeDescriptor* descriptor) { return descriptor->productId != Q77_MODEL_NONE; }

}  // namespace

void registerModel(IomSlot& slot, std::int32_t initTimeout, std::int16_t productId, std::uint16_t firmwareVersion,
                   std::int32_t initRetries, Binding binding) {
  bindModel(slot, *modules::lookupDescriptor(productId), initTimeout, productId, firmwareVersion, initRetries, binding);
}

void bindModel(IomSlot& slot, const IomTypeDescriptor& descriptor, std::int32_t initTimeout,
               std::int16_t productId, std::uint16_t firmwareVersion, std::int32_t initRetries, Binding binding) {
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
  const InitRoutine hook = binding == Binding::Register ? descriptor.initRoutine : descriptor.attachRoutine;
  if (hook != nullptr) hook(&slot);
}

void scheduleIdentityRead(Transaction& t, std::uint8_t port, ModuleIdentity& identity, bool clearFlags) {
  if (clearFlags) modules::scheduleClearStatus(t, port, kClearLinkFlags);
  modules::scheduleProductId(t, port, &identity.productId);
  modules::scheduleFirmwareVersion(t, port, &identity.firmwareVersion);
}

std::uint32_t readIdentities(MmSession& session, std::int32_t timeoutMs, std::int32_t retries, bool clearFlags,
                             Identities& identities) {
  std::uint16_t linkMask = 0;
  const std::uint32_t linkResult =
      runOneShot(session, retries, timeoutMs, [&](Transaction& t) { modules::scheduleLinkStatus(t, &linkMask); });
  // Keeping the flags, a reset flag of the MM comes with a good link mask.
  const bool linkRead = clearFlags ? linkResult == 0 : Q77_STATUS_ANSWERED(linkResult);
  if (!linkRead) return linkResult;
  std::uint8_t iomStatus[kPortCount] = {};
  const std::uint32_t result = runOneShot(
      session, retries, timeoutMs,
      [&](Transaction& t) {
        for (std::uint8_t port = 0; port < kPortCount; ++port) {
          if ((linkMask & (1u << port)) != 0) scheduleIdentityRead(t, port, identities[port], clearFlags);
        }
      },
      iomStatus);
  if (clearFlags || !Q77_STATUS_ANSWERED(result)) return result;
  // The folded code names the lowest flagged port only: a communication error
  // at a higher port makes its identity just as suspect.
  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    if ((iomStatus[port] & kCommFlag) != 0) return portCode(Q77_ERR_IOM_COMM, port);
  }
  // The MM's reset flag, which only the link read carries, goes before the modules'.
  if (linkResult == Q77_ERR_MM_RESET) return linkResult;
  return result;
}

void bindAll(MmSession& session, const Identities& identities, std::int32_t timeoutMs, std::int32_t retries,
             Binding binding) {
  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    registerModel(session.slots[port], timeoutMs, identities[port].productId, identities[port].firmwareVersion,
                  retries, binding);
  }
}

std::uint32_t reportPorts(const MmSession& session, std::int16_t* iomCountOut, std::int16_t* productIdsOut,
                          std::uint8_t* iomStatusOut) {
  if (iomCountOut != nullptr) *iomCountOut = static_cast<std::int16_t>(session.iomCount);
  if (productIdsOut != nullptr) {
    for (int port = 0; port < kPortCount; ++port) productIdsOut[port] = session.slots[port].descriptor->productId;
  }
  if (iomStatusOut == nullptr) return 0;
  std::uint32_t flagged = 0;
  for (std::uint8_t port = kPortCount; port-- > 0;) {
    iomStatusOut[port] = session.slots[port].stickyStatus;
    if (iomStatusOut[port] != 0) flagged = portCode(Q77_ERR_IOM_STATUS, port);
  }
  return flagged;
}

}  // namespace q77::network
