#include "modules/counter_cache.h"

#include <cstring>

namespace q77::modules {

namespace {

void clear(CounterCacheFields fields) {
  __atomic_store_n(fields.mode, std::uint16_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&fields.preload[0], std::uint32_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&fields.preload[1], std::uint32_t{0}, __ATOMIC_RELAXED);
}

}  // namespace

void init7762(IomSlot* slot) {
  auto& state = modelState<Iom7762State>(*slot);
  __atomic_store_n(&state.CommonControl, std::uint16_t{0}, __ATOMIC_RELAXED);
  for (CounterChannelCache& channel : state.Channels) clear({nullptr, &channel.Mode, channel.Preload});
}

void init7768(IomSlot* slot) {
  auto& state = modelState<Iom7768State>(*slot);
  __atomic_store_n(&state.CommonControl, std::uint16_t{0}, __ATOMIC_RELAXED);
  clear({nullptr, &state.Mode, state.Preload});
}

void storeCacheHandler(ActionRecord* action) {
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

void loadCacheHandler(ActionRecord* action) {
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

}  // namespace q77::modules
