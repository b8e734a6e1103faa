// Raw actions for the core tests, built straight on the internal builder
// (the generic and MM exports are not what these tests are about).
#pragma once

#include <cstdint>

#include "core/driver.h"
#include "core/records.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace q77test {

inline q77::Transaction& transactionOf(Q77_HTRANSACT handle) { return *q77::validate(handle); }
inline q77::MmSession& sessionAt(std::uint32_t hbd) { return *q77::sessionOf(hbd); }

// No operation: only the status byte comes back.
inline std::uint32_t rawNop(Q77_HTRANSACT h, std::uint8_t port) {
  q77::Transaction& t = transactionOf(h);
  if (q77::selectGenericPort(t, port) != 0) return t.status;
  return q77::appendCommand(t, 0xFF, nullptr, 0, q77::FORMAT_EMPTY, q77::kDefaultStatusMask, nullptr);
}

// Product ID, two bytes most significant first.
inline std::uint32_t rawProductId(Q77_HTRANSACT h, std::uint8_t port, std::int16_t* productId) {
  q77::Transaction& t = transactionOf(h);
  if (q77::selectGenericPort(t, port) != 0) return t.status;
  return q77::appendCommand(t, 0xF5, nullptr, 0, q77::FORMAT_WORD, q77::kDefaultStatusMask, productId);
}

// The MM's link status, two bytes most significant first.
inline std::uint32_t rawLinkStatus(Q77_HTRANSACT h, std::uint16_t* link) {
  q77::Transaction& t = transactionOf(h);
  if (q77::selectMmPort(t) != 0) return t.status;
  return q77::appendCommand(t, 0x00, nullptr, 0, q77::FORMAT_WORD, q77::kDefaultStatusMask, link);
}

// IOM reset: the module answers nothing for the frame.
inline std::uint32_t rawIomReset(Q77_HTRANSACT h, std::uint8_t port) {
  q77::Transaction& t = transactionOf(h);
  if (q77::selectGenericPort(t, port) != 0) return t.status;
  return q77::appendCommand(t, 0xF1, nullptr, 0, q77::FORMAT_NO_RESPONSE, q77::kDefaultStatusMask, nullptr);
}

// Clear status flags of a port (255: the MM).
inline std::uint32_t rawClearStatus(Q77_HTRANSACT h, std::uint8_t port, std::uint8_t flags) {
  q77::Transaction& t = transactionOf(h);
  if (q77::selectGenericPort(t, port) != 0) return t.status;
  return q77::appendCommand(t, 0xF2, &flags, 1, q77::FORMAT_EMPTY, q77::kDefaultStatusMask, nullptr);
}

// A no-operation transaction of MM 0 (no retries), already started; null when it did not start.
inline Q77_HTRANSACT startedNop(std::uint8_t port, std::int32_t timeoutMs) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  if (h == nullptr) return nullptr;
  rawNop(h, port);
  return Q77_SchedExecuteStart(h, timeoutMs) == 0 ? h : nullptr;
}

}  // namespace q77test
