// The network reset's state machine without any I/O: which command each state
// sends, how an exchange's outcome moves the state, and what the estimated
// budget is charged. Q77_ResetNetwork drives it one exchange at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace q77::network {

enum class NetworkState : std::uint8_t { Reset = 0, Sync = 1, Init = 2, Online = 3 };

// Estimated milliseconds the reset may spend before it gives up.
inline constexpr std::uint32_t kResetBudgetMs = 8780;
// Wait of one single-try exchange of the first three states.
inline constexpr std::int32_t kExchangeTimeoutMs = 30;
// Wait of the final status-clearing transaction.
inline constexpr std::int32_t kOnlineTimeoutMs = 101;

// What came back from one exchange.
struct ExchangeOutcome {
  bool received = false;     // at least one byte arrived
  bool mmStatus = false;     // the answer was exactly FF 03 ss
  std::uint8_t status = 0;   // ss when mmStatus
};

// Classifies the bytes that arrived; no bytes at all count as silence.
ExchangeOutcome classifyAnswer(std::span<const std::uint8_t> answer);

// The MM command of the state: FF 03 F1 (reset), FF 03 FF (probe), FF 04 F2 80 (clear reset flag).
std::span<const std::uint8_t> commandOf(NetworkState state);

struct ResetProgress {
  NetworkState state = NetworkState::Reset;
  std::uint32_t elapsed = 0;     // estimated milliseconds spent
  std::uint32_t resetSends = 0;  // reset commands sent so far

  bool budgetLeft() const { return elapsed < kResetBudgetMs; }
  // Call just before the reset command goes out: the second reset restarts the estimate.
  void beforeResetSend();
  // Moves the state and charges the budget for one exchange of Reset, Sync or Init.
  void afterExchange(const ExchangeOutcome& outcome);
};

// The debug line naming the state in which the budget ran out, e.g.
// "Q77_ResetNetwork: failed timeout - STATE_SYNC\n".
const char* timeoutLine(NetworkState state);

// Formats "Q77_ResetNetwork failed: msecs elapsed: E, timeout: 8780\n" into buffer and returns it.
const char* formatElapsedLine(std::uint32_t elapsed, char (&buffer)[200]);

}  // namespace q77::network
