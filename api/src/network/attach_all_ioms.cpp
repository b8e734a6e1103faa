// Q77_AttachAllIoms: bind the ports of an MM to their models without changing
// any module. Placeholder until attaching has its own road: registers.
#include "q7700.h"

extern "C" Q77_API uint32_t Q77_AttachAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                              int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries) {
  return Q77_RegisterAllIoms(hbd, timeoutMs, iomCountOut, productIdsOut, iomStatusOut, retries);
}
