#include "core/driver.h"
#include "core/platform/atomics.h"
#include "q7700.h"

using namespace q77;

extern "C" Q77_API int32_t Q77_ReadStatistics(uint32_t hbd, uint32_t* stats) {
  const MmSession* session = sessionOf(hbd);
  if (session == nullptr || stats == nullptr) return 0;
  // Workers may be counting meanwhile: each value is read whole, the three need not match one instant.
  stats[0] = platform::atomicLoad(session->statSent);
  stats[1] = platform::atomicLoad(session->statReceived);
  stats[2] = platform::atomicLoad(session->statRetries);
  return 1;
}
