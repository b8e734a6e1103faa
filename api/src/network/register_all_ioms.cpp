// Q77_RegisterAllIoms and Q77_ResetIom: find out which model stands at each
// IOM port and bind the port's slot to it, running the model's init routine.
#include "core/driver.h"
#include "core/status.h"
#include "modules/generic_actions.h"
#include "network/registration.h"
#include "q7700.h"
#include "sched/one_shot.h"

namespace q77::network {

namespace {

constexpr int kResetIomReadAttempts = 10;

}  // namespace

}  // namespace q77::network

using namespace q77;
using namespace q77::network;

extern "C" Q77_API uint32_t Q77_RegisterAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                                int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;

  Identities identities{};
  const std::uint32_t result = readIdentities(*session, timeoutMs, retries, true, identities);
  // Model-specific flags of an IOM do not stop registration.
  if (result != 0 && classOf(result) != Q77_ERR_IOM_STATUS) return result;

  bindAll(*session, identities, timeoutMs, retries, Binding::Register);
  return reportPorts(*session, iomCountOut, productIdsOut, iomStatusOut);
}

extern "C" Q77_API uint32_t Q77_ResetIom(uint32_t hbd, uint8_t IomPort, int32_t timeoutMs, int32_t retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;
  if (IomPort >= kPortCount) return Q77_ERR_BAD_PORT;

  // The MM acknowledges an IOM reset with an empty datagram, which cannot carry
  // a sequence number: the reset goes without retries, so that acknowledgement
  // is taken as the answer.
  const std::uint32_t resetResult =
      runOneShot(*session, 0, timeoutMs, [&](Transaction& t) { modules::scheduleIomReset(t, IomPort); });
  if (resetResult != 0) return resetResult;

  IomSlot& slot = session->slots[IomPort];
  registerModel(slot, 0, Q77_MODEL_NONE, 0, retries);

  std::uint32_t result = 0;
  for (int attempt = 0; attempt < kResetIomReadAttempts; ++attempt) {
    ModuleIdentity identity;
    result = runOneShot(*session, retries, timeoutMs,
                        [&](Transaction& t) { scheduleIdentityRead(t, IomPort, identity, true); });
    if (result == Q77_ERR_BAD_TRANSACTION) return result;
    if (result == 0) {
      registerModel(slot, timeoutMs, identity.productId, identity.firmwareVersion, retries);
      return 0;
    }
  }
  return result;
}
