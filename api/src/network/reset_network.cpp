// Q77_ResetNetwork: resets the MM, waits until it is back, clears its reset
// flag, then clears the flags of every registered IOM and the statistics. The
// first three states are single tries without resend (a transaction taken
// with 0 retries) of a bare MM datagram; the last is an ordinary transaction.
#include <cstring>

#include "core/driver.h"
#include "core/platform/atomics.h"
#include "core/platform/debug_output.h"
#include "modules/generic_actions.h"
#include "network/reset_machine.h"
#include "q7700.h"
#include "sched/execute.h"
#include "sched/one_shot.h"

namespace q77::network {

namespace {

// Clearing every flag a module can report; it includes the driver's sticky bits.
constexpr std::uint8_t kClearAllFlags = 0xFF;

// One exchange: the state's command out, at most one answer back, no resend.
ExchangeOutcome exchangeOnce(Transaction& t, NetworkState state) {
  const auto command = commandOf(state);
  std::memcpy(t.command, command.data(), command.size());
  t.commandLength = static_cast<std::uint16_t>(command.size());
  // A send that fails counts as silence, as does an answer that never came.
  if (exchangeDatagram(t, kExchangeTimeoutMs) != Q77_ERR_NONE) return ExchangeOutcome{};
  return classifyAnswer({t.response, t.responseLength});
}

// Clears the flags of every registered IOM in one transaction; its status.
std::uint32_t clearRegisteredIoms(MmSession& session) {
  return runOneShot(session, 0, kOnlineTimeoutMs, [&session](Transaction& t) {
    for (std::uint8_t port = 0; port < kPortCount; ++port) {
      if (session.slots[port].descriptor->productId == Q77_MODEL_NONE) continue;
      if (modules::scheduleClearStatus(t, port, kClearAllFlags) != 0) break;
    }
  });
}

void clearStatistics(MmSession& session) {
  platform::atomicStore(session.statSent, 0);
  platform::atomicStore(session.statReceived, 0);
  platform::atomicStore(session.statRetries, 0);
}

}  // namespace

}  // namespace q77::network

using namespace q77;
using namespace q77::network;

extern "C" Q77_API int32_t Q77_ResetNetwork(uint32_t hbd) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) {
    platform::debugLine("Q77_ResetNetwork: hbd exceeds mmcount\n");
    return 0;
  }
  if (sessionState(*session) != MM_OPEN) {
    platform::debugLine("Q77_ResetNetwork: mm closed\n");
    return 0;
  }

  ResetProgress progress;
  while (progress.budgetLeft()) {
    if (progress.state == NetworkState::Online) {
      const std::uint32_t cleared = clearRegisteredIoms(*session);
      if (cleared == Q77_ERR_BAD_TRANSACTION) {
        platform::debugLine("Q77_ResetNetwork: failed allocation error\n");
        return 0;
      }
      if (cleared != 0) {
        platform::debugLine("Q77_ResetNetwork: STATE_ONLINE. execute fail\n");
        return 0;
      }
      clearStatistics(*session);
      return 1;
    }
    Transaction* t = take(*session, 0, 0);
    if (t == nullptr) {
      platform::debugLine("Q77_ResetNetwork: failed allocation error\n");
      return 0;
    }
    if (progress.state == NetworkState::Reset) progress.beforeResetSend();
    progress.afterExchange(exchangeOnce(*t, progress.state));
    releaseTaken(*t);
  }

  char line[200];
  platform::debugLine(formatElapsedLine(progress.elapsed, line));
  platform::debugLine(timeoutLine(progress.state));
  return 0;
}
