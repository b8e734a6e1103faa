// The counter cache: what the library last wrote to a 7762 or 7768 (common
// control, mode words without bit 15, preloads), kept in the model area of
// the module's IomSlot. Only completion handlers touch it, and completion
// handlers of two transactions on one MM may run in two threads at once, so
// every field is read and written as one atomic access of its own width:
// each cached value is one naturally aligned 16- or 32-bit field, and no
// reader can see half of one write and half of another.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::modules {

struct CounterChannelCache {
  std::uint16_t Mode;
  std::uint32_t Preload[2];
};

struct Iom7762State {
  std::uint16_t CommonControl;
  CounterChannelCache Channels[4];
};

struct Iom7768State {
  std::uint16_t CommonControl;
  std::uint16_t Mode;
  std::uint32_t Preload[2];
};

inline constexpr std::uint8_t k7762Channels = 4;

// The registration hooks of the two descriptors: both clear the whole cache
// (the 7762 all four channels, so a replaced module starts from nothing).
void init7762(IomSlot* slot);
void init7768(IomSlot* slot);

// The cache fields of one counter channel, wherever its model keeps them.
struct CounterCacheFields {
  std::uint16_t* commonControl;
  std::uint16_t* mode;
  std::uint32_t* preload;  // preload[0], preload[1]
};

// Completion handlers between argument scratch or the transaction's scratch
// and a cache field: count (2 or 4) bytes, one atomic store or load.
void storeCacheHandler(ActionRecord* action);  // source bytes -> cache field at destination
void loadCacheHandler(ActionRecord* action);   // cache field at source -> caller's bytes at destination

}  // namespace q77::modules
