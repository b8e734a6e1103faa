/*
 * Generates the demonstration patterns as small state machines, one step per call. Each step draws
 * from the current count first and calls endStep() last, so a phase of length n shows the counts 0
 * to n - 1. The caller owns the DemoState and must pass the same one each time; a fresh one starts
 * at phase 0.
 */
#include "panels/demo_patterns.h"

#include "panels/channel_bits.h"

namespace demo_patterns {

namespace {

constexpr int k7723Channels = 48;

// Counts the step; after `length` steps of this phase, moves to `next` with the count at 0.
void endStep(DemoState& state, int length, int next) {
  ++state.count;
  if (state.count >= length) {
    state.phase = static_cast<std::int16_t>(next);
    state.count = 0;
  }
}

// Bit 3 of the count: off for counts 0 to 7, on for 8 to 15, then again.
bool flashOn(const DemoState& state) { return (state.count & 0x08) != 0; }

void only(Image image, int channel) {
  channel_bits::fill(image, 0);
  channel_bits::set(image, channel, true);
}

// Even channels upwards, then the odd ones, then round again.
std::int16_t nextPosition(std::int16_t position) {
  // 46 is the last even channel and leads to 1; 47 is the last odd one and leads to 0. A round
  // thus takes 48 steps.
  const bool even = position % 2 == 0;
  if (even && position >= k7723Channels - 2) return 1;
  if (!even && position >= k7723Channels - 1) return 0;
  return static_cast<std::int16_t>(position + 2);
}

}  // namespace

void step7723(DemoState& state, Image image) {
  if (state.phase == 0) {
    only(image, state.position);
    state.position = nextPosition(state.position);
    // 960 is 20 * 48, so position is back where the phase began when the flashing starts.
    endStep(state, 960, 1);
  } else {
    channel_bits::fill(image, flashOn(state) ? 0xFF : 0x00);
    endStep(state, 16, 0);
  }
}

void step7727(DemoState& state, Image image) {
  switch (state.phase) {
    case 0:
      only(image, state.count % 8);
      endStep(state, 40, 1);
      break;
    case 1:
      channel_bits::fill(image, state.count % 2 == 1 ? 0xFF : 0x00);
      endStep(state, 10, 2);
      break;
    default:
      channel_bits::fill(image, static_cast<std::uint8_t>(state.count));
      // The phase ends after count 254, so the byte never shows 255 here.
      endStep(state, 255, 0);
      break;
  }
}

void step7729(DemoState& state, Image image) {
  if (state.phase == 0) {
    only(image, state.count % 16);
    endStep(state, 256, 1);
  } else {
    channel_bits::fill(image, flashOn(state) ? 0xFF : 0x00);
    endStep(state, 160, 0);
  }
}

std::uint8_t stepRelays(DemoState& state) {
  std::uint8_t relays = 0;
  switch (state.phase) {
    case 0:
      relays = static_cast<std::uint8_t>(1u << (state.count % 8));
      endStep(state, 80, 1);
      break;
    case 1:
      relays = static_cast<std::uint8_t>(state.count);
      endStep(state, 255, 2);
      break;
    default:
      relays = flashOn(state) ? 0xFF : 0x00;
      endStep(state, 160, 0);
      break;
  }
  return relays;
}

}  // namespace demo_patterns
