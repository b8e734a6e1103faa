// The moving output patterns of the panels' demonstrations: each call makes
// one step, writing the image to send and moving the state on.
#pragma once

#include <cstdint>
#include <span>

struct DemoState {
  std::int16_t phase = 0;
  std::int16_t count = 0;
  std::int16_t position = 0;  // the 7723's moving channel, kept across phases
};

namespace demo_patterns {

using Image = std::span<std::uint8_t>;
using DioStep = void (*)(DemoState&, Image);

// 48 channels: a bit moving over the even, then the odd channels for 20
// rounds (960 steps), then 16 steps of all off / all on.
void step7723(DemoState& state, Image image);
// 8 channels: a moving bit for 5 rounds (40), 10 steps of off / on, then the
// output byte counting from 0 to 254 (255).
void step7727(DemoState& state, Image image);
// 16 channels: a moving bit for 16 rounds (256), then 160 steps of 8 off / 8 on.
void step7729(DemoState& state, Image image);
// Relays: a moving bit for 10 rounds (80), the byte counting from 0 to 254
// (255), then 160 steps of 8 off / 8 on.
std::uint8_t stepRelays(DemoState& state);

}  // namespace demo_patterns
