// Q77_AttachAllIoms: bind the ports of an MM to their models without changing
// any module. It reads the link mask and each linked port's product ID and
// firmware version (no clear of its flags before them), binds each port with
// the model's attach routine, and reports as Q77_RegisterAllIoms does, or the
// MM's reset flag when it met it.
#include "core/driver.h"
#include "network/registration.h"
#include "q7700.h"

using namespace q77;
using namespace q77::network;

extern "C" Q77_API uint32_t Q77_AttachAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                              int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;

  Identities identities{};
  const std::uint32_t result = readIdentities(*session, timeoutMs, retries, false, identities);
  // The flags stay set: a reset flag (of an IOM or of the MM) or a model flag
  // came with an answer whose data were written, and the next transaction
  // that addresses the port still reports it.
  if (!Q77_STATUS_ANSWERED(result)) return result;

  bindAll(*session, identities, timeoutMs, retries, Binding::Attach);
  const std::uint32_t ports = reportPorts(*session, iomCountOut, productIdsOut, iomStatusOut);
  // Bound, but the MM was reset since its flag was last cleared: the modules
  // may have lost what they held. Only transactions with an MM frame would
  // show it, so the result says so; a module's own flag shows in the next
  // transaction to its port.
  if (result == Q77_ERR_MM_RESET) return result;
  return ports;
}
