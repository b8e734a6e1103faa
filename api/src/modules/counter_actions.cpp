// The appends both counter models' actions share, and the completion handlers
// between argument scratch, the state in the slot and the caller's variables.
#include <cstring>

#include "modules/counter.h"
#include "sched/builder.h"

namespace q77::modules::counter {

namespace {

constexpr std::uint16_t kCountsFormat[] = {formatEntry(1, 4, true), 0};
constexpr std::uint16_t kCountsWithTimestampFormat[] = {formatEntry(1, 4, true), formatEntry(1, 2, true), 0};
constexpr std::uint16_t kStatusFormat[] = {formatEntry(1, 2, true), 0};

// Where GetCommonControl splits the kept word, and GetCounts unpacks counts and timestamp.
constexpr std::size_t kScratchGate = 0, kScratchTimestampRes = 2;
constexpr std::size_t kScratchCounts = 0, kScratchTimestamp = 4;

IomSlot& currentSlot(Transaction& t) { return t.session->slots[t.currentPort]; }

// source bytes -> state field at destination: count (2 or 4) bytes, one atomic store.
void storeStateHandler(ActionRecord* action) {
  if (action->count == 2) {
    std::uint16_t value;
    std::memcpy(&value, action->source, sizeof value);
    __atomic_store_n(static_cast<std::uint16_t*>(action->destination), value, __ATOMIC_RELAXED);
  } else {
    std::uint32_t value;
    std::memcpy(&value, action->source, sizeof value);
    __atomic_store_n(static_cast<std::uint32_t*>(action->destination), value, __ATOMIC_RELAXED);
  }
}

// State field at source -> the caller's bytes at destination: one atomic load.
void loadStateHandler(ActionRecord* action) {
  if (action->count == 2) {
    const std::uint16_t value =
        __atomic_load_n(reinterpret_cast<const std::uint16_t*>(action->source), __ATOMIC_RELAXED);
    std::memcpy(action->destination, &value, sizeof value);
  } else {
    const std::uint32_t value =
        __atomic_load_n(reinterpret_cast<const std::uint32_t*>(action->source), __ATOMIC_RELAXED);
    std::memcpy(action->destination, &value, sizeof value);
  }
}

// Splits the kept common-control word into the transaction's scratch.
void splitCommonControlHandler(ActionRecord* action) {
  const std::uint16_t word = __atomic_load_n(reinterpret_cast<const std::uint16_t*>(action->source), __ATOMIC_RELAXED);
  const auto gate = static_cast<std::uint16_t>(word >> 2);
  std::uint8_t* scratch = action->transaction->scratch;
  std::memcpy(scratch + kScratchGate, &gate, sizeof gate);
  scratch[kScratchTimestampRes] = static_cast<std::uint8_t>(word & 3);
}

// The value bytes, least significant first (the host is little-endian, see the builder).
template <class T>
std::uint32_t appendWithValue(Transaction& t, std::uint8_t opcode, T value) {
  return appendCommand(t, opcode, &value, sizeof value, FORMAT_EMPTY, kDefaultStatusMask, nullptr);
}

// After the command: the value in argument scratch, copied into the state at completion.
template <class T>
std::uint32_t keepAtCompletion(Transaction& t, T value, T* kept) {
  if (t.status != Q77_ERR_NONE) return t.status;
  void* copy = allocateArgScratch(t, sizeof value);
  if (copy == nullptr) return t.status;
  std::memcpy(copy, &value, sizeof value);
  registerHandler(t, static_cast<std::uint8_t*>(copy), kept, sizeof value, storeStateHandler, nullptr);
  return t.status;
}

template <class T>
std::uint32_t readKept(Transaction& t, const T* kept, T* destination) {
  // The handler only reads the field; the cast gives it the ActionRecord's byte pointer.
  registerHandler(t, reinterpret_cast<std::uint8_t*>(const_cast<T*>(kept)), destination, sizeof(T), loadStateHandler,
                  nullptr);
  return t.status;
}

}  // namespace

ChannelFields fields7762(Transaction& t, std::uint8_t chan) {
  auto& state = modelState<Iom7762State>(currentSlot(t));
  return {&state.CommonControl, &state.Channels[chan]};
}

ChannelFields fields7768(Transaction& t) {
  auto& state = modelState<Iom7768State>(currentSlot(t));
  return {&state.CommonControl, &state.Channel};
}

std::uint32_t appendSetControlReg(Transaction& t, std::uint8_t opcode, std::uint8_t ctrlReg) {
  return appendWithValue(t, opcode, ctrlReg);
}

std::uint32_t appendSetMode(Transaction& t, std::uint8_t opcode, std::uint16_t mode, std::uint16_t* kept) {
  if (appendWithValue(t, opcode, mode) != Q77_ERR_NONE) return t.status;
  return keepAtCompletion(t, static_cast<std::uint16_t>(mode & ~kModeAppliedBit), kept);
}

std::uint32_t appendGetStatus(Transaction& t, std::uint8_t opcode, std::uint16_t* status) {
  return appendCommand(t, opcode, nullptr, 0, kStatusFormat, kDefaultStatusMask, status);
}

std::uint32_t appendSetPreload(Transaction& t, std::uint8_t opcode, std::uint32_t value, std::uint32_t* kept) {
  if (appendWithValue(t, opcode, value) != Q77_ERR_NONE) return t.status;
  return keepAtCompletion(t, value, kept);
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

std::uint32_t appendSetCommonControl(Transaction& t, std::uint16_t word, std::uint16_t* kept) {
  if (appendWithValue(t, kOpCommonControl, word) != Q77_ERR_NONE) return t.status;
  return keepAtCompletion(t, word, kept);
}

std::uint32_t appendGetCommonControl(Transaction& t, const std::uint16_t* kept, std::uint16_t* gateTime,
                                     std::uint8_t* timestampRes) {
  registerHandler(t, reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(kept)), nullptr, sizeof *kept,
                  splitCommonControlHandler, nullptr);
  registerHandler(t, t.scratch + kScratchGate, gateTime, sizeof *gateTime, copyHandler, nullptr);
  registerHandler(t, t.scratch + kScratchTimestampRes, timestampRes, sizeof *timestampRes, copyHandler, nullptr);
  return t.status;
}

std::uint32_t appendStateRead(Transaction& t, const std::uint16_t* kept, std::uint16_t* destination) {
  return readKept(t, kept, destination);
}

std::uint32_t appendStateRead(Transaction& t, const std::uint32_t* kept, std::uint32_t* destination) {
  return readKept(t, kept, destination);
}

std::uint32_t appendModeSequence(Transaction& t, std::uint8_t opcodeBase, ChannelFields fields, std::uint16_t mode,
                                 bool zeroPreloadFirst) {
  const auto op = [opcodeBase](Function function) { return static_cast<std::uint8_t>(opcodeBase + function); };
  // A failure is recorded in the transaction and returned by every later step.
  if (zeroPreloadFirst) appendSetPreload(t, op(kSetPreload0), 0, &fields.channel->Preload[0]);
  appendSetMode(t, op(kSetMode), static_cast<std::uint16_t>(mode & ~kModeAppliedBit), &fields.channel->Mode);
  appendSetMode(t, op(kSetMode), static_cast<std::uint16_t>(mode | kModeAppliedBit), &fields.channel->Mode);
  return appendSetControlReg(t, op(kSetControlReg), kPreloadTrigger);
}

}  // namespace q77::modules::counter
