// Execution and completion: queueing, checking the answer against the
// frames, running the handlers, folding the status bytes; and the exports.
#include "sched/execute.h"

#include <algorithm>
#include <cstring>

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/clock.h"
#include "core/platform/semaphore.h"
#include "core/sequence.h"
#include "core/status.h"
#include "core/transport.h"
#include "core/wire.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace q77 {

namespace {

void runHandlers(Transaction& t) {
  for (std::uint16_t i = 0; i < t.actionCount; ++i) t.actions[i].handler(&t.actions[i]);
}

// Matches every response frame against its command frame and folds the
// status bytes; records 0x400 + port for the first frame that does not match.
void checkResponse(Transaction& t) {
  const std::uint8_t* received = t.response + t.responseLength;
  for (std::uint16_t i = 0; i < t.frameCount; ++i) {
    const FrameRecord& frame = t.frames[i];
    if (frame.noResponse) continue;
    const std::uint8_t* r = frame.responseStart;
    // A header that starts inside the datagram but runs past its end is missing too.
    if (r + wire::kResponseHeaderBytes > received || r[0] != frame.port || r[1] != frame.expectedLength) {
      recordStatus(t, portCode(Q77_ERR_RESPONSE, frame.port));
      return;
    }
    const std::uint8_t statusByte = r[2];
    if (frame.port < kPortCount) {
      const std::uint8_t sticky = t.session->slots[frame.port].stickyStatus;
      t.iomStatus[frame.port] |= static_cast<std::uint8_t>((sticky | statusByte) & frame.statusMask & kCountedStatusBits);
    } else {
      t.mmStatus |= statusByte;
    }
  }
  if (t.responseEnd != received && t.frameCount > 0) {
    recordStatus(t, portCode(Q77_ERR_RESPONSE, t.frames[t.frameCount - 1].port));
  }
}

void evaluate(Transaction& t) {
  // The thread that ended the exchange is done with it once its count is taken.
  takeEnd(t);
  if (t.frameCount > 0 && t.status == Q77_ERR_NONE) checkResponse(t);
  if (t.status == Q77_ERR_NONE) {
    runHandlers(t);
    recordStatus(t, foldStatus(t.mmStatus, t.iomStatus));
  }
  enterCompleted(t);
}

void copyIomStatus(const Transaction& t, std::uint8_t* iomStatusOut) {
  if (iomStatusOut) std::memcpy(iomStatusOut, t.iomStatus, sizeof t.iomStatus);
}

// The one road of an admitted transaction on: numbers it when its datagram
// takes a number (a frame that was opened takes one even when it stayed empty
// and nothing goes out), then launches it, or completes it at once when there
// is nothing to send: handlers that deliver values the library already holds run now.
std::uint32_t proceed(Transaction& t, bool numbered, bool sends, std::int32_t timeoutMs, Carrier carrier) {
  if (numbered && t.sequenceEnabled == 1) stampSequence(t);
  if (sends) return launch(t, timeoutMs, carrier);
  runHandlers(t);
  enterCompleted(t);
  return Q77_ERR_NONE;
}

}  // namespace

std::uint32_t startExecution(Transaction& t, std::int32_t timeoutMs, Carrier carrier) {
  if (const std::uint32_t refused = admit(t); refused != Q77_ERR_NONE) return refused;
  const bool framed = t.frameCount > 0;
  if (framed) {
    closeFrame(t);
    t.commandLength = static_cast<std::uint16_t>(t.commandEnd - t.command);
  }
  const bool sends = t.frameCount > 0 || t.channel != 0;
  return proceed(t, framed || sends, sends, timeoutMs, carrier);
}

std::uint32_t waitAndEvaluate(Transaction& t, std::int32_t waitMs) {
  const std::int64_t start = waitMs > 0 ? platform::monotonicMs() : 0;
  std::int32_t left = waitMs;
  for (;;) {
    switch (phaseOf(t)) {
      case PHASE_COMPLETED:
      case PHASE_BUILDING:
        // Completed, or never started (its start failed or never happened): nothing will arrive.
        return t.status;
      case PHASE_ENDED:
        evaluate(t);
        return t.status;
      case PHASE_AWAITING:
        // Sent and awaited by nobody: this thread carries the receive (another
        // that claimed it first has it only for a moment).
        if (claim(t)) {
          if (!carryOn(t, left)) return Q77_ERR_PENDING;
          evaluate(t);
          return t.status;
        }
        break;
      default:
        if (!awaitHandBack(t, left)) return Q77_ERR_PENDING;
        break;
    }
    if (waitMs > 0) left = static_cast<std::int32_t>(std::max<std::int64_t>(0, waitMs - (platform::monotonicMs() - start)));
  }
}

std::uint32_t finishExecution(Transaction& t, std::uint8_t* iomStatusOut) {
  // Started and not evaluated: its exchange must be over before it goes back to the pool.
  if (isStarted(t)) waitAndEvaluate(t, platform::kWaitForever);
  copyIomStatus(t, iomStatusOut);
  const std::uint32_t status = t.status;
  releaseTaken(t);
  return status;
}

std::uint32_t exchangeDatagram(Transaction& t, std::int32_t timeoutMs) {
  if (admit(t) != Q77_ERR_NONE) return t.status;
  if (proceed(t, true, true, timeoutMs, Carrier::CallerIfIdle) != Q77_ERR_NONE) return t.status;
  return waitAndEvaluate(t, platform::kWaitForever);
}

std::uint32_t executeAndRelease(Transaction& t, std::int32_t timeoutMs, std::uint8_t* iomStatusOut) {
  std::uint32_t status = startExecution(t, timeoutMs, Carrier::CallerIfIdle);
  if (status == Q77_ERR_NONE) {
    status = waitAndEvaluate(t, platform::kWaitForever);
    copyIomStatus(t, iomStatusOut);
  }
  releaseTaken(t);
  return status;
}

}  // namespace q77

using q77::Transaction;

extern "C" Q77_API uint32_t Q77_SchedExecute(Q77_HTRANSACT hTransact, int32_t timeoutMs, uint8_t* iomStatusOut) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  // Started already: it stays taken, for the caller's wait and finish.
  if (q77::isStarted(*t)) return Q77_ERR_STARTED;
  return q77::executeAndRelease(*t, timeoutMs, iomStatusOut);
}

extern "C" Q77_API uint32_t Q77_SchedExecuteStart(Q77_HTRANSACT hTransact, int32_t timeoutMs) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return q77::startExecution(*t, timeoutMs, q77::Carrier::SendHere);
}

extern "C" Q77_API uint32_t Q77_SchedExecuteIsResponded(Q77_HTRANSACT hTransact) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return q77::waitAndEvaluate(*t, 0);
}

extern "C" Q77_API uint32_t Q77_SchedExecuteWait(Q77_HTRANSACT hTransact) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return q77::waitAndEvaluate(*t, q77::platform::kWaitForever);
}

extern "C" Q77_API uint32_t Q77_SchedExecuteFinish(Q77_HTRANSACT hTransact, uint8_t* iomStatusOut) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return q77::finishExecution(*t, iomStatusOut);
}
