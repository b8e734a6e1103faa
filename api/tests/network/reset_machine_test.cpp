// The network reset's transitions and budget charges, without any network.
#include "network/reset_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace q77::network {
namespace {

ExchangeOutcome silence() { return classifyAnswer({}); }
ExchangeOutcome answer(std::vector<std::uint8_t> bytes) { return classifyAnswer(bytes); }

TEST(ResetAnswer, OnlyExactlyFf03SsIsAnMmStatus) {
  EXPECT_TRUE(answer({0xFF, 0x03, 0x80}).mmStatus);
  EXPECT_EQ(answer({0xFF, 0x03, 0x80}).status, 0x80);
  EXPECT_FALSE(answer({0xFF, 0x03}).mmStatus);
  EXPECT_FALSE(answer({0xFF, 0x03, 0x80, 0x00}).mmStatus);
  EXPECT_FALSE(answer({0x9F, 0x03, 0x80}).mmStatus);
  EXPECT_FALSE(answer({0xFF, 0x04, 0x80}).mmStatus);
  EXPECT_TRUE(answer({0x00}).received);
  EXPECT_FALSE(silence().received);
}

TEST(ResetCommands, EachStateSendsItsMmFrame) {
  auto bytes = [](NetworkState s) {
    auto c = commandOf(s);
    return std::vector<std::uint8_t>(c.begin(), c.end());
  };
  EXPECT_EQ(bytes(NetworkState::Reset), (std::vector<std::uint8_t>{0xFF, 0x03, 0xF1}));
  EXPECT_EQ(bytes(NetworkState::Sync), (std::vector<std::uint8_t>{0xFF, 0x03, 0xFF}));
  EXPECT_EQ(bytes(NetworkState::Init), (std::vector<std::uint8_t>{0xFF, 0x04, 0xF2, 0x80}));
}

struct Transition {
  NetworkState from;
  ExchangeOutcome outcome;
  NetworkState to;
  std::uint32_t charge;
};

TEST(ResetTransitions, FollowTheTable) {
  const std::array<Transition, 9> table{{
      {NetworkState::Reset, silence(), NetworkState::Sync, 30},
      {NetworkState::Reset, answer({0xFF, 0x03, 0x00}), NetworkState::Reset, 1},
      {NetworkState::Reset, answer({0x42}), NetworkState::Reset, 1},
      {NetworkState::Sync, answer({0xFF, 0x03, 0x80}), NetworkState::Init, 1},
      {NetworkState::Sync, answer({0xFF, 0x03, 0x7F}), NetworkState::Reset, 1},
      {NetworkState::Sync, answer({0xFF, 0x05, 0x80, 0, 0}), NetworkState::Sync, 30},
      {NetworkState::Init, answer({0xFF, 0x03, 0x00}), NetworkState::Online, 0},
      {NetworkState::Init, answer({0xFF, 0x03, 0x80}), NetworkState::Init, 1},
      {NetworkState::Init, silence(), NetworkState::Sync, 30},
  }};
  for (const auto& row : table) {
    ResetProgress p;
    p.state = row.from;
    p.elapsed = 100;
    p.afterExchange(row.outcome);
    EXPECT_EQ(p.state, row.to) << "from " << static_cast<int>(row.from);
    EXPECT_EQ(p.elapsed, 100 + row.charge) << "from " << static_cast<int>(row.from);
  }
}

TEST(ResetBudget, SecondResetRestartsTheEstimateOnlyOnce) {
  ResetProgress p;
  p.beforeResetSend();
  p.afterExchange(answer({0xFF, 0x03, 0x00}));
  EXPECT_EQ(p.elapsed, 1u);
  p.beforeResetSend();  // the second reset
  EXPECT_EQ(p.elapsed, 0u);
  p.afterExchange(answer({0xFF, 0x03, 0x00}));
  p.beforeResetSend();
  p.afterExchange(answer({0xFF, 0x03, 0x00}));
  EXPECT_EQ(p.elapsed, 2u);
  EXPECT_EQ(p.resetSends, 3u);
}

TEST(ResetBudget, NeverAnsweringMmRunsOutInSync) {
  ResetProgress p;
  int exchanges = 0;
  while (p.budgetLeft() && exchanges < 10000) {
    if (p.state == NetworkState::Reset) p.beforeResetSend();
    p.afterExchange(silence());
    ++exchanges;
  }
  EXPECT_EQ(p.state, NetworkState::Sync);
  EXPECT_EQ(p.elapsed, 8790u);  // 293 silent exchanges of 30
  EXPECT_EQ(exchanges, 293);
  EXPECT_EQ(p.resetSends, 1u);
}

TEST(ResetDebugLines, ReadAsWritten) {
  char buffer[200];
  EXPECT_EQ(std::string(formatElapsedLine(8790, buffer)),
            "Q77_ResetNetwork failed: msecs elapsed: 8790, timeout: 8780\n");
  EXPECT_EQ(std::string(timeoutLine(NetworkState::Reset)), "Q77_ResetNetwork: failed timeout - STATE_RESET\n");
  EXPECT_EQ(std::string(timeoutLine(NetworkState::Sync)), "Q77_ResetNetwork: failed timeout - STATE_SYNC\n");
  EXPECT_EQ(std::string(timeoutLine(NetworkState::Init)), "Q77_ResetNetwork: failed timeout - STATE_INIT\n");
}

}  // namespace
}  // namespace q77::network
