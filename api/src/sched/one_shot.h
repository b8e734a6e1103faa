// The library's own transactions that take, build, execute and release in one
// go: registration, the network's online step, the model routines, the EEPROM
// accesses. One road for all of them, so that each releases what it took.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "sched/execute.h"
#include "sched/pool.h"

namespace q77 {

// Takes a transaction of session (IOM and MM actions, retries), lets build
// append to it, executes it with timeoutMs per try, copies the IOM status
// bytes when iomStatusOut is given and releases it. 0x300 when none is free.
// build is called with the transaction; what it returns is ignored (a failed
// append is recorded, and the execution returns it without sending).
template <class Build>
std::uint32_t runOneShot(MmSession& session, std::int32_t retries, std::int32_t timeoutMs, Build&& build,
                         std::uint8_t* iomStatusOut = nullptr) {
  Transaction* t = take(session, 0, retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  build(*t);
  return executeAndRelease(*t, timeoutMs, iomStatusOut);
}

}  // namespace q77
