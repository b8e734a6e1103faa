// The counter family's init routines.
#include "modules/counter.h"

namespace q77::modules::counter {

namespace {

// One atomic store per field: a completion of an earlier transaction may still be writing.
void clear(CounterChannelState& channel) {
  __atomic_store_n(&channel.Mode, std::uint16_t{0}, __ATOMIC_RELAXED);
  for (std::uint32_t& preload : channel.Preload) __atomic_store_n(&preload, std::uint32_t{0}, __ATOMIC_RELAXED);
}

}  // namespace

void init7762(IomSlot* slot) {
  auto& state = modelState<Iom7762State>(*slot);
  __atomic_store_n(&state.CommonControl, std::uint16_t{0}, __ATOMIC_RELAXED);
  for (CounterChannelState& channel : state.Channels) clear(channel);
}

void init7768(IomSlot* slot) {
  auto& state = modelState<Iom7768State>(*slot);
  __atomic_store_n(&state.CommonControl, std::uint16_t{0}, __ATOMIC_RELAXED);
  clear(state.Channel);
}

}  // namespace q77::modules::counter
