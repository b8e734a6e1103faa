// Counters whose mode uses X's edges, over long stretches of the simulator's
// clock: the counts are exact however long the module sat idle, and equal to
// those of the same stretch read in short steps, edge by edge.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::uint8_t kPort = 5;
// Mode word bits: latch at X's leading edge, preload at it, enable at X's
// trailing edge, disable at it, both preloads.
constexpr std::uint16_t kLatchAtX = 0x0200, kPreloadAtX = 0x0400, kEnableAtX = 0x0100, kDisableAtX = 0x0004,
                        kBothPreloads = 0x0002;

ModuleConfig counterOnSignals(const std::string& hertz) {
  ModuleConfig m{.port = kPort, .model = 7762, .firmware = 0x0100, .settings = {}};
  for (int c = 0; c < 4; ++c) {
    const std::string ch = "ch" + std::to_string(c) + "_";
    m.settings[ch + "source"] = "signal";
    m.settings[ch + "frequency"] = hertz;
    m.settings[ch + "duty"] = "25";
  }
  return m;
}

Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Runs commands for the 7762 in one frame; true when the frame was answered
// with a clear status.
bool run(SimRig& rig, const Bytes& commands) {
  const std::optional<FrameReply> reply = rig.frame(kPort, commands);
  return reply && reply->status == 0x00;
}

struct Channel {
  std::uint16_t mode;
  std::uint32_t preload0, preload1;
};

using Channels = std::array<Channel, 4>;

// Every way X's edges act: latch alone; preloads in turn with a latch;
// preload and stop at X; enable then stop at X.
const Channels kEveryUseOfX = {{{kLatchAtX, 0, 0},
                                {kPreloadAtX | kLatchAtX | kBothPreloads, 1000, 5000},
                                {kPreloadAtX | kDisableAtX | kLatchAtX, 7, 0},
                                {kEnableAtX | kDisableAtX | kLatchAtX, 0, 0}}};

// Pulse generators on the 20 MHz clock, loaded at X every millisecond
// (20000 ticks) and stopped at zero, with the "Toggle at zero" output: a
// count that meets zero in every cycle, with one preload and with both; one
// that meets it in some cycles only; one that never meets it.
constexpr std::uint16_t kGenerator = 0x0070 | kPreloadAtX | 0x0008 | 0x2000;
const Channels kGenerators = {{{kGenerator, 5000, 0},
                               {kGenerator | kBothPreloads, 5000, 12000},
                               {kGenerator, 20000, 0},
                               {kGenerator, 100000, 0}}};

void configure(SimRig& rig, const Channels& channels) {
  for (std::uint8_t c = 0; c < 4; ++c) {
    Bytes commands{static_cast<std::uint8_t>(c * 16 + 3)};
    for (const std::uint8_t b : le32(channels[c].preload0)) commands.push_back(b);
    commands.push_back(static_cast<std::uint8_t>(c * 16 + 4));
    for (const std::uint8_t b : le32(channels[c].preload1)) commands.push_back(b);
    commands.push_back(static_cast<std::uint8_t>(c * 16 + 1));
    for (const std::uint8_t b : le16(channels[c].mode)) commands.push_back(b);
    ASSERT_TRUE(run(rig, commands)) << "channel " << int(c);
  }
}

std::vector<std::string> readings(SimRig& rig) {
  std::vector<std::string> values;
  for (int c = 0; c < 4; ++c)
    for (const char* name : {"count", "latched", "timestamp", "status"})
      values.push_back("ch" + std::to_string(c) + " " + name + " " +
                       rig.mm().reading(kPort, "ch" + std::to_string(c) + "_" + name));
  return values;
}

class OneStretchOrEdgeByEdge : public ::testing::TestWithParam<const Channels*> {};

TEST_P(OneStretchOrEdgeByEdge, CountAlike) {
  SimRig once({counterOnSignals("1000")}, 0);
  SimRig stepped({counterOnSignals("1000")}, 1);
  configure(once, *GetParam());
  configure(stepped, *GetParam());
  // 2.5 s and a bit: 2500 cycles of X, read every 0.4 ms in the stepped rig;
  // then an odd number of cycles more, so a toggle's parity shows.
  for (const nanoseconds stretch : {nanoseconds(microseconds(2'500'321)), nanoseconds(microseconds(1'001'000))}) {
    const nanoseconds step = microseconds(400);
    for (nanoseconds t{0}; t + step <= stretch; t += step) {
      stepped.time->advance(step);
      (void)readings(stepped);
    }
    stepped.time->advance(stretch % step);
    once.time->advance(stretch);
    EXPECT_EQ(readings(once), readings(stepped));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OneStretchOrEdgeByEdge, ::testing::Values(&kEveryUseOfX, &kGenerators),
                         [](const auto& info) { return info.param == &kEveryUseOfX ? "every_use_of_x" : "generators"; });

// A 1 MHz signal on A and X, latched at every leading edge of X, read once
// after idle stretches of 20 s and 200 s: the last edge's count, exactly.
TEST(CounterLongIdle, ALatchAfterALongIdleHoldsTheLastEdgesCount) {
  SimRig rig({counterOnSignals("1000000")}, 2);
  ASSERT_TRUE(run(rig, Bytes{0x01, 0x00, 0x02}));  // channel 0: mode 0 with latch at X, at time 0
  std::int64_t now = 0;  // nanoseconds
  for (const std::int64_t idle : {20'000'000'500ll, 200'000'000'250ll}) {
    rig.time->advance(nanoseconds(idle));
    now += idle;
    const std::int64_t edges = now / 1000;  // one rising edge each microsecond, from 1 us on
    EXPECT_EQ(rig.mm().reading(kPort, "ch0_latched"), std::to_string(edges));
    EXPECT_EQ(rig.mm().reading(kPort, "ch0_count"), std::to_string(edges));
    EXPECT_EQ(rig.mm().reading(kPort, "ch0_timestamp"), std::to_string(edges & 0xFFFF));  // in microseconds
  }
}

// Preloads in turn at every leading edge: after an odd or even number of
// loads the count holds the one the last edge loaded, and the latch the
// count just before it.
TEST(CounterLongIdle, PreloadsInTurnAfterALongIdleEndOnTheRightOne) {
  SimRig rig({counterOnSignals("1000000")}, 3);
  ASSERT_TRUE(run(rig, Bytes{0x13, 0xE8, 0x03, 0, 0, 0x14, 0x88, 0x13, 0, 0, 0x11, 0x02, 0x06}));
  // Loads at 1 us, 2 us, ...: 20'000'000 of them, the last one preload 1 (5000).
  rig.time->advance(seconds(20) + nanoseconds(500));
  EXPECT_EQ(rig.mm().reading(kPort, "ch1_count"), "5000");
  EXPECT_EQ(rig.mm().reading(kPort, "ch1_latched"), "1001");  // preload 0 and the edge that ended its cycle
  rig.time->advance(microseconds(1));  // one load more: preload 0
  EXPECT_EQ(rig.mm().reading(kPort, "ch1_count"), "1000");
  EXPECT_EQ(rig.mm().reading(kPort, "ch1_latched"), "5001");
}

}  // namespace
}  // namespace q7700sim::testing
