#include "modules/counter_actions.h"

#include <cstring>

#include "sched/builder.h"

namespace q77::modules::counters {

namespace {

constexpr std::uint16_t kCountsFormat[] = {formatEntry(1, 4, true), 0};
constexpr std::uint16_t kCountsWithTimestampFormat[] = {formatEntry(1, 4, true), formatEntry(1, 2, true), 0};
constexpr std::uint16_t kStatusFormat[] = {formatEntry(1, 2, true), 0};

// Where GetCommonControl splits the cached word, and GetCounts unpacks counts and timestamp.
constexpr std::size_t kScratchGate = 0, kScratchTimestampRes = 2;
constexpr std::size_t kScratchCounts = 0, kScratchTimestamp = 4;

IomSlot& currentSlot(Transaction& t) { return t.session->slots[t.currentPort]; }

// The value bytes, least significant first (the host is little-endian, see the builder).
template <class T>
std::uint32_t appendWithValue(Transaction& t, std::uint8_t opcode, T value) {
  return appendCommand(t, opcode, &value, sizeof value, FORMAT_EMPTY, kDefaultStatusMask, nullptr);
}

// After the command: the value in argument scratch, copied into the cache at completion.
template <class T>
std::uint32_t cacheAtCompletion(Transaction& t, T value, T* cached) {
  if (t.status != Q77_ERR_NONE) return t.status;
  void* kept = allocateArgScratch(t, sizeof value);
  if (kept == nullptr) return t.status;
  std::memcpy(kept, &value, sizeof value);
  registerHandler(t, static_cast<std::uint8_t*>(kept), cached, sizeof value, storeCacheHandler, nullptr);
  return t.status;
}

template <class T>
std::uint32_t readCache(Transaction& t, const T* cached, T* destination) {
  // The handler only reads the field; the cast gives it the ActionRecord's byte pointer.
  registerHandler(t, reinterpret_cast<std::uint8_t*>(const_cast<T*>(cached)), destination, sizeof(T), loadCacheHandler,
                  nullptr);
  return t.status;
}

// Splits the cached common-control word into the transaction's scratch.
void splitCommonControlHandler(ActionRecord* action) {
  const std::uint16_t word = __atomic_load_n(reinterpret_cast<const std::uint16_t*>(action->source), __ATOMIC_RELAXED);
  const auto gate = static_cast<std::uint16_t>(word >> 2);
  std::uint8_t* scratch = action->transaction->scratch;
  std::memcpy(scratch + kScratchGate, &gate, sizeof gate);
  scratch[kScratchTimestampRes] = static_cast<std::uint8_t>(word & 3);
}

}  // namespace

CounterCacheFields cache7762(Transaction& t, std::uint8_t chan) {
  auto& state = modelState<Iom7762State>(currentSlot(t));
  return {&state.CommonControl, &state.Channels[chan].Mode, state.Channels[chan].Preload};
}

CounterCacheFields cache7768(Transaction& t) {
  auto& state = modelState<Iom7768State>(currentSlot(t));
  return {&state.CommonControl, &state.Mode, state.Preload};
}

std::uint32_t appendSetControlReg(Transaction& t, std::uint8_t opcode, std::uint8_t ctrlReg) {
  return appendWithValue(t, opcode, ctrlReg);
}

std::uint32_t appendSetMode(Transaction& t, std::uint8_t opcode, std::uint16_t mode, std::uint16_t* cached) {
  if (appendWithValue(t, opcode, mode) != Q77_ERR_NONE) return t.status;
  return cacheAtCompletion(t, static_cast<std::uint16_t>(mode & ~kModeAppliedBit), cached);
}

std::uint32_t appendGetStatus(Transaction& t, std::uint8_t opcode, std::uint16_t* status) {
  return appendCommand(t, opcode, nullptr, 0, kStatusFormat, kDefaultStatusMask, status);
}

std::uint32_t appendSetPreload(Transaction& t, std::uint8_t opcode, std::uint32_t value, std::uint32_t* cached) {
  if (appendWithValue(t, opcode, value) != Q77_ERR_NONE) return t.status;
  return cacheAtCompletion(t, value, cached);
}

std::uint32_t appendGetCounts(Transaction& t, std::uint8_t opcodeBase, std::uint32_t* counts,
                              std::uint16_t* timestamp) {
  if (timestamp == nullptr) {
    return appendCommand(t, static_cast<std::uint8_t>(opcodeBase + kGetCounts), nullptr, 0, kCountsFormat,
                         kDefaultStatusMask, counts);
  }
  // Every read of this kind in the transaction lands in the same scratch bytes;
  // handlers run in registration order, so each copy sees its own read.
  if (appendCommand(t, static_cast<std::uint8_t>(opcodeBase + kGetCountsWithTimestamp), nullptr, 0,
                    kCountsWithTimestampFormat, kDefaultStatusMask, t.scratch) != Q77_ERR_NONE) {
    return t.status;
  }
  registerHandler(t, t.scratch + kScratchCounts, counts, sizeof *counts, copyHandler, nullptr);
  registerHandler(t, t.scratch + kScratchTimestamp, timestamp, sizeof *timestamp, copyHandler, nullptr);
  return t.status;
}

std::uint32_t appendSetCommonControl(Transaction& t, std::uint16_t word, std::uint16_t* cached) {
  if (appendWithValue(t, kOpCommonControl, word) != Q77_ERR_NONE) return t.status;
  return cacheAtCompletion(t, word, cached);
}

std::uint32_t appendGetCommonControl(Transaction& t, const std::uint16_t* cached, std::uint16_t* gateTime,
                                     std::uint8_t* timestampRes) {
  registerHandler(t, reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(cached)), nullptr, sizeof *cached,
                  splitCommonControlHandler, nullptr);
  registerHandler(t, t.scratch + kScratchGate, gateTime, sizeof *gateTime, copyHandler, nullptr);
  registerHandler(t, t.scratch + kScratchTimestampRes, timestampRes, sizeof *timestampRes, copyHandler, nullptr);
  return t.status;
}

std::uint32_t appendCacheRead(Transaction& t, const std::uint16_t* cached, std::uint16_t* destination) {
  return readCache(t, cached, destination);
}

std::uint32_t appendCacheRead(Transaction& t, const std::uint32_t* cached, std::uint32_t* destination) {
  return readCache(t, cached, destination);
}

}  // namespace q77::modules::counters
