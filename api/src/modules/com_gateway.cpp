// The COM port gateway and its twelve exports.
#include "modules/com_gateway.h"

#include <cstring>

#include "core/driver.h"
#include "sched/builder.h"
#include "sched/execute.h"
#include "sched/pool.h"

namespace q77 {

namespace {

namespace op {
constexpr std::uint8_t kSetMode = 0x00;
constexpr std::uint8_t kSend = 0x01;
constexpr std::uint8_t kReceive = 0x02;
constexpr std::uint8_t kClearFlags = 0x03;
constexpr std::uint8_t kOpen = 0x04;
constexpr std::uint8_t kClose = 0x05;
constexpr std::uint8_t kFlush = 0x06;
constexpr std::uint8_t kRxCount = 0x07;
constexpr std::uint8_t kTxCount = 0x08;
constexpr std::uint8_t kStartBreak = 0x09;
constexpr std::uint8_t kEndBreak = 0x0A;
constexpr std::uint8_t kSetBreakChar = 0x0B;
}  // namespace op

// An answer with no bytes has no status byte: the MM's reply does not match.
constexpr std::uint32_t kEmptyComAnswer = Q77_ERR_RESPONSE + kMmPort;

void writeCommand(Transaction& t, const ComCommand& c) {
  std::uint8_t* out = t.command;
  *out++ = c.opcode;
  std::memcpy(out, c.arguments, c.argumentCount);
  out += c.argumentCount;
  if (c.dataCount > 0) std::memcpy(out, c.data, c.dataCount);
  out += c.dataCount;
  t.commandLength = static_cast<std::uint16_t>(out - t.command);
}

// Sends the COM datagram on the road of every transaction and waits for its
// answer; the transaction's status on return.
std::uint32_t exchange(Transaction& t, std::uint8_t comPort, std::int32_t timeoutMs) {
  // Port 0 would put COM bytes on the MM's IOM channel, where they read as IOM frames.
  if (comPort < kFirstComPort || comPort > kLastComPort) return recordStatus(t, Q77_ERR_BAD_PORT);
  if (exchangeDatagram(t, timeoutMs) == Q77_ERR_NONE && t.responseLength == 0) t.status = kEmptyComAnswer;
  return t.status;
}

ComCommand plain(std::uint8_t opcode) { return ComCommand{opcode, {}, 0, nullptr, 0}; }

// ---- Outputs of the exports that return data.

// The exports that return data set their counts to 0 first, so every failure,
// also one before a transaction was taken, reads as nothing delivered.

struct ReceiveTarget {
  std::uint8_t* data;
  std::uint16_t wanted;
  std::uint16_t* delivered;
};

void copyReceived(const Transaction& t, std::uint32_t status, void* context) {
  auto& target = *static_cast<ReceiveTarget*>(context);
  if (status != Q77_ERR_NONE || t.responseLength <= 1) return;
  std::uint16_t n = static_cast<std::uint16_t>(t.responseLength - 1);
  if (n > target.wanted) n = target.wanted;
  std::memcpy(target.data, t.response + 1, n);
  *target.delivered = n;
}

void readCount(const Transaction& t, std::uint32_t status, void* context) {
  if (status == Q77_ERR_NONE && t.responseLength == 3)
    *static_cast<std::uint16_t*>(context) = static_cast<std::uint16_t>(t.response[1] | t.response[2] << 8);
}

std::int32_t runCount(std::uint32_t hbd, std::uint8_t comPort, std::uint8_t opcode, std::uint16_t* count,
                      std::int32_t timeoutMs, std::int32_t retries) {
  *count = 0;
  return runComCommand(hbd, comPort, plain(opcode), timeoutMs, retries, &readCount, count);
}

}  // namespace

std::int32_t runComCommand(std::uint32_t hbd, std::uint8_t comPort, const ComCommand& command,
                           std::int32_t timeoutMs, std::int32_t retries, ComOutput output, void* context) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;
  Transaction* t = take(*session, comPort, retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  writeCommand(*t, command);
  const std::uint32_t status = exchange(*t, comPort, timeoutMs);
  if (output) output(*t, status, context);
  const std::int32_t result = status != Q77_ERR_NONE ? static_cast<std::int32_t>(status) : t->response[0];
  releaseTaken(*t);
  return result;
}

}  // namespace q77

using q77::ComCommand;
using q77::runComCommand;

extern "C" Q77_API int32_t Q77_ComSetMode(uint32_t hbd, uint8_t ComPort, uint16_t BaudDivisor, uint8_t ModeBits,
                                          uint8_t LedBits, int32_t Timeout, int32_t Retries) {
  const ComCommand c{q77::op::kSetMode,
                     {static_cast<uint8_t>(BaudDivisor & 0xFF), static_cast<uint8_t>(BaudDivisor >> 8), ModeBits,
                      LedBits},
                     4,
                     nullptr,
                     0};
  return runComCommand(hbd, ComPort, c, Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComSend(uint32_t hbd, uint8_t ComPort, const uint8_t* Data, uint16_t Count,
                                       int32_t Timeout, int32_t Retries) {
  if (Count > q77::kMaxComPayload) return Q77_ERR_TOO_BIG;
  if (Data == nullptr && Count > 0) return Q77_ERR_NULL_POINTER;
  const ComCommand c{q77::op::kSend, {}, 0, Data, Count};
  return runComCommand(hbd, ComPort, c, Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComReceive(uint32_t hbd, uint8_t ComPort, uint8_t* Data, uint16_t* Count,
                                          int32_t Timeout, int32_t Retries) {
  if (Count == nullptr) return Q77_ERR_NULL_POINTER;
  if (Data == nullptr && *Count > 0) {
    *Count = 0;
    return Q77_ERR_NULL_POINTER;
  }
  const uint16_t wanted = *Count;
  const ComCommand c{q77::op::kReceive,
                     {static_cast<uint8_t>(wanted & 0xFF), static_cast<uint8_t>(wanted >> 8)},
                     2,
                     nullptr,
                     0};
  q77::ReceiveTarget target{Data, wanted, Count};
  *Count = 0;
  return runComCommand(hbd, ComPort, c, Timeout, Retries, &q77::copyReceived, &target);
}

extern "C" Q77_API int32_t Q77_ComClearFlags(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kClearFlags), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComOpen(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kOpen), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComClose(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kClose), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComFlush(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kFlush), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComGetRxCount(uint32_t hbd, uint8_t ComPort, uint16_t* Count, int32_t Timeout,
                                             int32_t Retries) {
  if (Count == nullptr) return Q77_ERR_NULL_POINTER;
  return q77::runCount(hbd, ComPort, q77::op::kRxCount, Count, Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComGetTxCount(uint32_t hbd, uint8_t ComPort, uint16_t* Count, int32_t Timeout,
                                             int32_t Retries) {
  if (Count == nullptr) return Q77_ERR_NULL_POINTER;
  return q77::runCount(hbd, ComPort, q77::op::kTxCount, Count, Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComStartBreak(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kStartBreak), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComEndBreak(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries) {
  return runComCommand(hbd, ComPort, q77::plain(q77::op::kEndBreak), Timeout, Retries);
}

extern "C" Q77_API int32_t Q77_ComSetBreakChar(uint32_t hbd, uint8_t ComPort, uint8_t Char, int32_t Timeout,
                                               int32_t Retries) {
  const ComCommand c{q77::op::kSetBreakChar, {Char}, 1, nullptr, 0};
  return runComCommand(hbd, ComPort, c, Timeout, Retries);
}
