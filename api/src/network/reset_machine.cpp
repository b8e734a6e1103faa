#include "network/reset_machine.h"

#include <array>
#include <cstdio>

#include "core/status.h"
#include "core/wire.h"
#include "q7700.h"

namespace q77::network {

namespace {

// Charges of one exchange: an answer is cheap, a silent wait costs its time-out.
constexpr std::uint32_t kAnsweredMs = 1;
constexpr std::uint32_t kSilentMs = kExchangeTimeoutMs;

using wire::kMmPort;

// One MM frame each: port, frame length, opcode and its argument.
constexpr std::array<std::uint8_t, 3> kResetCommand{kMmPort, 0x03, wire::op::kReset};
constexpr std::array<std::uint8_t, 3> kProbeCommand{kMmPort, 0x03, wire::op::kNop};
constexpr std::array<std::uint8_t, 4> kClearResetFlagCommand{kMmPort, 0x04, wire::op::kClearStatus, kResetFlag};

}  // namespace

ExchangeOutcome classifyAnswer(std::span<const std::uint8_t> answer) {
  ExchangeOutcome outcome;
  outcome.received = !answer.empty();
  if (answer.size() == wire::kResponseHeaderBytes && answer[0] == kMmPort && answer[1] == wire::kResponseHeaderBytes) {
    outcome.mmStatus = true;
    outcome.status = answer[2];
  }
  return outcome;
}

std::span<const std::uint8_t> commandOf(NetworkState state) {
  switch (state) {
    case NetworkState::Reset: return kResetCommand;
    case NetworkState::Sync: return kProbeCommand;
    case NetworkState::Init: return kClearResetFlagCommand;
    case NetworkState::Online: break;
  }
  return {};
}

void ResetProgress::beforeResetSend() {
  if (resetSends == 1) elapsed = 0;
  ++resetSends;
}

void ResetProgress::afterExchange(const ExchangeOutcome& outcome) {
  switch (state) {
    case NetworkState::Reset:
      // An MM that answers its reset command has not reset: try again.
      if (outcome.received) {
        elapsed += kAnsweredMs;
      } else {
        elapsed += kSilentMs;
        state = NetworkState::Sync;
      }
      break;
    case NetworkState::Sync:
      if (outcome.mmStatus) {
        elapsed += kAnsweredMs;
        state = (outcome.status & kResetFlag) != 0 ? NetworkState::Init : NetworkState::Reset;
      } else {
        elapsed += kSilentMs;
      }
      break;
    case NetworkState::Init:
      if (!outcome.mmStatus) {
        elapsed += kSilentMs;
        state = NetworkState::Sync;
      } else if ((outcome.status & kResetFlag) != 0) {
        elapsed += kAnsweredMs;
      } else {
        state = NetworkState::Online;
      }
      break;
    case NetworkState::Online: break;
  }
}

const char* timeoutLine(NetworkState state) {
  switch (state) {
    case NetworkState::Reset: return "Q77_ResetNetwork: failed timeout - STATE_RESET\n";
    case NetworkState::Sync: return "Q77_ResetNetwork: failed timeout - STATE_SYNC\n";
    case NetworkState::Init: return "Q77_ResetNetwork: failed timeout - STATE_INIT\n";
    case NetworkState::Online: break;
  }
  return "";
}

const char* formatElapsedLine(std::uint32_t elapsed, char (&buffer)[200]) {
  std::snprintf(buffer, sizeof buffer, "Q77_ResetNetwork failed: msecs elapsed: %u, timeout: %u\n",
                static_cast<unsigned>(elapsed), static_cast<unsigned>(kResetBudgetMs));
  return buffer;
}

}  // namespace q77::network
