// Q77_RegisterAllIoms and Q77_ResetIom: find out which model stands at each
// IOM port and bind the port's slot to it.
#include <array>

#include "core/driver.h"
#include "core/status.h"
#include "modules/generic_actions.h"
#include "network/registration.h"
#include "q7700.h"
#include "sched/execute.h"
#include "sched/pool.h"

namespace q77::network {

namespace {

// Clearing the reset and communication-error flags before reading the model.
constexpr std::uint8_t kClearLinkFlags = kResetFlag | kCommFlag;
constexpr int kResetIomReadAttempts = 10;

struct ModuleIdentity {
  std::int16_t productId = 0;
  std::uint16_t firmwareVersion = 0;
};

void scheduleIdentityRead(Transaction& t, std::uint8_t port, ModuleIdentity& identity) {
  Q77_Sched7700_ClearStatus(&t, port, kClearLinkFlags);
  Q77_Sched7700_IomGetProductID(&t, port, &identity.productId);
  Q77_Sched7700_GetFirmwareVersion(&t, port, &identity.firmwareVersion);
}

// Reads the link mask, then the identity of every linked port.
std::uint32_t readIdentities(MmSession& session, std::int32_t timeoutMs, std::int32_t retries,
                             std::array<ModuleIdentity, kPortCount>& identities) {
  Transaction* t = take(session, 0, retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  std::uint16_t linkMask = 0;
  Q77_Sched7705_GetLinkStatus(t, &linkMask);
  const std::uint32_t linkResult = executeAndRelease(*t, timeoutMs, nullptr);
  if (linkResult != 0) return linkResult;

  t = take(session, 0, retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    if ((linkMask & (1u << port)) != 0) scheduleIdentityRead(*t, port, identities[port]);
  }
  return executeAndRelease(*t, timeoutMs, nullptr);
}

}  // namespace

}  // namespace q77::network

using namespace q77;
using namespace q77::network;

extern "C" Q77_API uint32_t Q77_RegisterAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                                int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;

  std::array<ModuleIdentity, kPortCount> identities{};
  const std::uint32_t result = readIdentities(*session, timeoutMs, retries, identities);
  // Model-specific flags of an IOM do not stop registration.
  if (result != 0 && classOf(result) != Q77_ERR_IOM_STATUS) return result;

  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    registerModel(session->slots[port], timeoutMs, identities[port].productId, identities[port].firmwareVersion,
                  retries);
  }
  if (iomCountOut != nullptr) *iomCountOut = static_cast<int16_t>(session->iomCount);
  if (productIdsOut != nullptr) {
    for (int port = 0; port < kPortCount; ++port) productIdsOut[port] = session->slots[port].descriptor->productId;
  }
  if (iomStatusOut == nullptr) return 0;
  std::uint32_t flagged = 0;
  for (std::uint8_t port = kPortCount; port-- > 0;) {
    iomStatusOut[port] = session->slots[port].stickyStatus;
    if (iomStatusOut[port] != 0) flagged = portCode(Q77_ERR_IOM_STATUS, port);
  }
  return flagged;
}

extern "C" Q77_API uint32_t Q77_ResetIom(uint32_t hbd, uint8_t IomPort, int32_t timeoutMs, int32_t retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;
  if (IomPort >= kPortCount) return Q77_ERR_BAD_PORT;

  // The MM acknowledges an IOM reset with an empty datagram, which cannot carry
  // a sequence number: the reset goes without retries, so that acknowledgement
  // is taken as the answer.
  Transaction* t = take(*session, 0, 0);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  modules::scheduleIomReset(*t, IomPort);
  const std::uint32_t resetResult = executeAndRelease(*t, timeoutMs, nullptr);
  if (resetResult != 0) return resetResult;

  IomSlot& slot = session->slots[IomPort];
  registerModel(slot, 0, Q77_MODEL_NONE, 0, retries);

  std::uint32_t result = 0;
  for (int attempt = 0; attempt < kResetIomReadAttempts; ++attempt) {
    t = take(*session, 0, retries);
    if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
    ModuleIdentity identity;
    scheduleIdentityRead(*t, IomPort, identity);
    result = executeAndRelease(*t, timeoutMs, nullptr);
    if (result == 0) {
      registerModel(slot, timeoutMs, identity.productId, identity.firmwareVersion, retries);
      return 0;
    }
  }
  return result;
}
