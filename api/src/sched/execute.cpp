// Execution and completion: queueing, checking the answer against the
// frames, running the handlers, folding the status bytes; and the exports.
#include "sched/execute.h"

#include <cstring>

#include "core/driver.h"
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
  if (t.frameCount > 0 && t.status == Q77_ERR_NONE) checkResponse(t);
  if (t.status == Q77_ERR_NONE) {
    runHandlers(t);
    recordStatus(t, foldStatus(t.mmStatus, t.iomStatus));
  }
  t.completed = 1;
}

void copyIomStatus(const Transaction& t, std::uint8_t* iomStatusOut) {
  if (iomStatusOut) std::memcpy(iomStatusOut, t.iomStatus, sizeof t.iomStatus);
}

}  // namespace

bool alreadyStarted(const Transaction& t) {
  // Only the thread that holds the transaction writes these, so a second start
  // reads nothing an I/O worker writes meanwhile.
  return t.queued == 1 || t.completed == 1;
}

std::uint32_t startExecution(Transaction& t, std::int32_t timeoutMs, Carrier carrier) {
  // Once per take: a second start would queue it again while a worker may
  // still carry it. Refused without recording, so the first run's result stays.
  if (alreadyStarted(t)) return Q77_ERR_STARTED;
  if (t.status != Q77_ERR_NONE) return t.status;
  if (sessionState(*t.session) != MM_OPEN) return recordStatus(t, Q77_ERR_MM_OFFLINE);
  const bool framed = t.frameCount > 0;
  if (framed) {
    closeFrame(t);
    t.commandLength = static_cast<std::uint16_t>(t.commandEnd - t.command);
  }
  if (t.frameCount == 0 && t.channel == 0) {
    // A frame was opened, so this execution takes a number even though the
    // frame was empty and nothing goes out.
    if (framed && t.sequenceEnabled == 1) stampSequence(t);
    // Nothing to send: handlers that deliver values the library already holds run now.
    runHandlers(t);
    t.completed = 1;
    return Q77_ERR_NONE;
  }
  return launch(t, timeoutMs, carrier);
}

std::uint32_t waitAndEvaluate(Transaction& t, std::int32_t waitMs) {
  if (t.completed == 1) return t.status;
  // Never queued (its start failed or never happened): nothing will arrive.
  if (t.queued == 0) return t.status;
  // An exchange its caller carried is over by now and released no completion.
  if (t.carriedByCaller == 0 && !platform::semaphoreWait(t.completion, waitMs)) return Q77_ERR_PENDING;
  t.queued = 0;
  evaluate(t);
  return t.status;
}

std::uint32_t finishExecution(Transaction& t, std::uint8_t* iomStatusOut) {
  // Still on the wire: its worker must be done with it before it goes back to the pool.
  if (t.queued == 1) waitAndEvaluate(t, platform::kWaitForever);
  copyIomStatus(t, iomStatusOut);
  const std::uint32_t status = t.status;
  releaseTaken(t);
  return status;
}

std::uint32_t exchangeDatagram(Transaction& t, std::int32_t timeoutMs) {
  if (launch(t, timeoutMs, Carrier::CallerIfIdle) != Q77_ERR_NONE) return t.status;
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
  if (q77::alreadyStarted(*t)) return Q77_ERR_STARTED;
  return q77::executeAndRelease(*t, timeoutMs, iomStatusOut);
}

extern "C" Q77_API uint32_t Q77_SchedExecuteStart(Q77_HTRANSACT hTransact, int32_t timeoutMs) {
  Transaction* t = q77::validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return q77::startExecution(*t, timeoutMs, q77::Carrier::Workers);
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
