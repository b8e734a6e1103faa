// The strain family's host routines, those taking a board handle: zero,
// span and tare of the channels, registered from live samples, kept in the
// module's EEPROM (offset and scale), read and set directly, and applied to
// the latest refreshed sample. Every routine changes a channel's fields only
// after all of its steps have succeeded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/driver.h"
#include "core/platform/clock.h"
#include "modules/strain.h"
#include "sched/builder.h"
#include "sched/one_shot.h"

namespace q77::modules::strain {

namespace {

constexpr std::uint32_t kRangeBits = 0x30000000;
constexpr double kFullScaleWord = 2147483647.0;

// What a routine taking a board handle works on: the session and the port's
// state, or the status of the first failed check (bad hbd 0xD01, port above
// 15 0xD02, no 7746 at the port 0x700, channel above 3 0xD04).
struct Target {
  std::uint32_t status = 0;
  MmSession* session = nullptr;
  Iom7746State* state = nullptr;
};

Target findTarget(std::uint32_t hbd, std::uint8_t port, std::uint8_t channel) {
  Target target;
  target.session = sessionOf(hbd);
  if (target.session == nullptr) {
    target.status = Q77_ERR_BAD_HBD;
  } else if (port >= kPortCount) {
    target.status = Q77_ERR_BAD_PORT;
  } else if (target.session->slots[port].descriptor->productId != kModel) {
    target.status = Q77_ERR_WRONG_IOM;
  } else if (channel >= kChannels7746) {
    target.status = Q77_ERR_BAD_ARGUMENT2;
  } else {
    target.state = &modelState<Iom7746State>(target.session->slots[port]);
  }
  return target;
}

// ---- Byte access to the EEPROM, where the calibrations are kept. Each access
// is a transaction of its own (taken with 10 retries, executed with the
// caller's time-out) whose status is the result; 0x300 when no transaction is free.

constexpr std::int32_t kAccessRetries = 10;

// One command for the 7746 at port in a transaction of its own.
std::uint32_t runAccess(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t opcode,
                        const std::uint8_t* arguments, std::size_t argumentBytes, UnpackFormat format,
                        void* destination) {
  return runOneShot(session, kAccessRetries, timeoutMs, [&](Transaction& t) {
    // A failed port check is recorded, and the execution returns it without sending.
    if (selectModulePort(t, port, kModel) == 0)
      appendCommand(t, opcode, arguments, argumentBytes, format, kDefaultStatusMask, destination);
  });
}

std::uint32_t writeEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                              std::uint8_t value) {
  const std::uint8_t arguments[2] = {address, value};
  // The module answers a write with the frame's header and status alone.
  return runAccess(session, port, timeoutMs, kWriteEeprom, arguments, sizeof arguments, FORMAT_EMPTY, nullptr);
}

std::uint32_t readEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                             std::uint8_t& value) {
  return runAccess(session, port, timeoutMs, kReadEeprom, &address, 1, FORMAT_BYTE, &value);
}

// ---- Sampling: the mean fraction of a number of new conversions of one
// channel, polled one transaction at a time.

constexpr std::int32_t kPollRetries = 10;

struct Poll {
  std::int32_t samples[kChannels7746];
  std::uint8_t counters[kChannels7746];
};

std::uint32_t poll(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, Poll& out) {
  return runOneShot(session, kPollRetries, timeoutMs,
                    [&](Transaction& t) { scheduleGetValues(t, port, out.samples, out.counters); });
}

struct SampleMean {
  std::uint32_t status = 0;  // 0, or why there is no mean
  double mean = 0.0;
  Iom7746State* state = nullptr;  // the channel's port, once the checks have passed
};

// Checks hbd (0xD01), port (0xD02), model (0x700), channel (0xD04) and
// sampleCount (0xD05) in this order, then polls until sampleCount new
// conversions arrived. A failed poll, a sample out of range (0xC01 above, 0xC02
// below) or a channel without a new conversion within stallBoundMs (0xA00) ends it.
SampleMean sampleMean(std::uint32_t hbd, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t channel,
                      std::uint32_t sampleCount) {
  SampleMean result;
  const Target target = findTarget(hbd, port, channel);
  result.status = target.status;
  if (result.status == 0 && sampleCount == 0) result.status = Q77_ERR_BAD_COUNT;
  if (result.status != 0) return result;
  result.state = target.state;

  const std::int64_t bound = stallBoundMs(timeoutMs);
  std::int64_t lastNewMs = platform::monotonicMs();
  std::uint8_t last = 0;  // a counter of 0 at the first poll is no new conversion
  double sum = 0.0;
  std::uint32_t n = 0;
  while (n < sampleCount) {
    Poll p{};
    result.status = poll(*target.session, port, timeoutMs, p);
    if (result.status != 0) return result;
    if (p.counters[channel] == last) {
      // Strictly beyond: whole milliseconds, so that a full bound has passed.
      if (platform::monotonicMs() - lastNewMs > bound) {
        result.status = Q77_ERR_TIMEOUT;
        return result;
      }
      continue;
    }
    const std::int32_t word = p.samples[channel];
    switch (rangeOf(word)) {
      case Range::Below: result.status = Q77_ERR_SAMPLE_NO_FLAGS; return result;
      case Range::Above: result.status = Q77_ERR_SAMPLE_BOTH_FLAGS; return result;
      case Range::Inside: break;
    }
    ++n;
    sum += fraction(word);
    last = p.counters[channel];
    lastNewMs = platform::monotonicMs();
  }
  result.mean = sum / n;
  return result;
}

// ---- Calibration records

// The EEPROM record of channel c: offset and scale (IEEE-754 doubles, low byte
// first), then the 8-bit sum of those 16 bytes, at 17 * c.
constexpr std::uint8_t kRecordBytes = 17;
constexpr std::uint8_t kDataBytes = 16;
constexpr std::uint8_t recordAddress(std::uint8_t channel) { return static_cast<std::uint8_t>(kRecordBytes * channel); }

// The smallest span step that still gives a finite scale.
constexpr double kMinSpanStep = 1e-7;
// What GetCalibratedValue gives for a sample above and below the range.
constexpr double kAboveRangeValue = 1e100;

void putDouble(double value, std::uint8_t* bytes) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

double getDouble(const std::uint8_t* bytes) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A failed EEPROM access inside a save or restore: its status with the calibration-store flag.
std::uint32_t storeFailure(std::uint32_t status) { return status | Q77_ERR_CAL_STORE; }

// The field a getter reads; 0.0 when the target does not check out.
double fieldOf(std::uint32_t hbd, std::uint8_t port, std::uint8_t channel, double (Iom7746State::*field)[4]) {
  const Target target = findTarget(hbd, port, channel);
  return target.status == 0 ? (target.state->*field)[channel] : 0.0;
}

}  // namespace

Range rangeOf(std::int32_t word) {
  const std::uint32_t bits = static_cast<std::uint32_t>(word) & kRangeBits;
  if (bits == kRangeBits) return Range::Above;
  if (bits == 0) return Range::Below;
  return Range::Inside;
}

double fraction(std::int32_t word) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word) << 3) / kFullScaleWord;
}

std::int64_t stallBoundMs(std::int32_t timeoutMs) {
  return std::max<std::int64_t>(Q77_7746_STALL_MIN_MS, std::int64_t{Q77_7746_STALL_TIMEOUTS} * timeoutMs);
}

}  // namespace q77::modules::strain

using namespace q77;
using namespace q77::modules::strain;

extern "C" {

Q77_API uint32_t Q77_7746_RegisterZero(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount) {
  const SampleMean s = sampleMean(hbd, IomPort, Timeout, Chan, SampleCount);
  if (s.status != 0) return s.status;
  s.state->Offset[Chan] = s.mean;
  return 0;
}

Q77_API uint32_t Q77_7746_RegisterSpan(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount, double Span) {
  // After the checks of the board, port and channel, before any sample is taken.
  const Target target = findTarget(hbd, IomPort, Chan);
  if (target.status != 0) return target.status;
  if (!std::isfinite(Span)) return Q77_ERR_BAD_ARGUMENT;
  const SampleMean s = sampleMean(hbd, IomPort, Timeout, Chan, SampleCount);
  if (s.status != 0) return s.status;
  Iom7746State& state = *s.state;
  double step = s.mean - state.Offset[Chan];
  if (step > -kMinSpanStep && step < kMinSpanStep) step = step < 0 ? -kMinSpanStep : kMinSpanStep;
  state.Scale[Chan] = Span / step;
  return 0;
}

Q77_API uint32_t Q77_7746_RegisterTare(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount) {
  const SampleMean s = sampleMean(hbd, IomPort, Timeout, Chan, SampleCount);
  if (s.status != 0) return s.status;
  Iom7746State& state = *s.state;
  state.Tare[Chan] = (s.mean - state.Offset[Chan]) * state.Scale[Chan];
  return 0;
}

Q77_API uint32_t Q77_7746_SaveCalibrations(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan) {
  const Target target = findTarget(hbd, IomPort, Chan);
  if (target.status != 0) return target.status;
  std::uint8_t record[kDataBytes];
  putDouble(target.state->Offset[Chan], record);
  putDouble(target.state->Scale[Chan], record + 8);

  const std::uint8_t base = recordAddress(Chan);
  std::uint8_t sum = 0;
  for (std::uint8_t i = 0; i < kDataBytes; ++i) {
    const auto address = static_cast<std::uint8_t>(base + i);
    std::uint32_t status = writeEepromByte(*target.session, IomPort, Timeout, address, record[i]);
    if (status != 0) return storeFailure(status);
    // The checksum covers what the module holds, not what was meant to be written.
    std::uint8_t stored = 0;
    status = readEepromByte(*target.session, IomPort, Timeout, address, stored);
    if (status != 0) return storeFailure(status);
    sum = static_cast<std::uint8_t>(sum + stored);
  }
  const std::uint32_t status =
      writeEepromByte(*target.session, IomPort, Timeout, static_cast<std::uint8_t>(base + kDataBytes), sum);
  return status != 0 ? storeFailure(status) : 0;
}

Q77_API uint32_t Q77_7746_RestoreCalibrations(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan) {
  const Target target = findTarget(hbd, IomPort, Chan);
  if (target.status != 0) return target.status;
  const std::uint8_t base = recordAddress(Chan);
  std::uint8_t record[kRecordBytes] = {};
  std::uint8_t sum = 0;
  for (std::uint8_t i = 0; i < kRecordBytes; ++i) {
    const std::uint32_t status =
        readEepromByte(*target.session, IomPort, Timeout, static_cast<std::uint8_t>(base + i), record[i]);
    if (status != 0) return storeFailure(status);
    if (i < kDataBytes) sum = static_cast<std::uint8_t>(sum + record[i]);
  }
  if (record[kDataBytes] != sum) return Q77_ERR_CAL_STORE;
  const double offset = getDouble(record);
  const double scale = getDouble(record + 8);
  // A record that sums right but holds no number would make every value NaN.
  if (!std::isfinite(offset) || !std::isfinite(scale)) return Q77_ERR_CAL_STORE;
  target.state->Offset[Chan] = offset;
  target.state->Scale[Chan] = scale;
  return 0;
}

Q77_API double Q77_7746_GetCalibratedValue(uint32_t hbd, uint8_t IomPort, uint8_t Chan, int32_t* Total) {
  const Target target = findTarget(hbd, IomPort, Chan);
  if (target.status != 0) return 0.0;
  Iom7746State& s = *target.state;
  const auto delta = static_cast<std::uint8_t>(s.ConvCounter[Chan] - s.ConvSeen[Chan]);
  s.ConvSeen[Chan] = s.ConvCounter[Chan];
  // Wraps like the module's counter instead of overflowing (about 7 days at 3.52 kHz).
  s.ConvTotal[Chan] = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.ConvTotal[Chan]) + delta);
  if (Total != nullptr) *Total = s.ConvTotal[Chan];

  const std::int32_t word = s.RawSample[Chan];
  switch (rangeOf(word)) {
    case Range::Above: return kAboveRangeValue;
    case Range::Below: return -kAboveRangeValue;
    case Range::Inside: break;
  }
  return (fraction(word) - s.Offset[Chan]) * s.Scale[Chan] - s.Tare[Chan];
}

Q77_API double Q77_7746_GetOffset(uint32_t hbd, uint8_t IomPort, uint8_t Chan) {
  return fieldOf(hbd, IomPort, Chan, &Iom7746State::Offset);
}

Q77_API double Q77_7746_GetScale(uint32_t hbd, uint8_t IomPort, uint8_t Chan) {
  return fieldOf(hbd, IomPort, Chan, &Iom7746State::Scale);
}

Q77_API double Q77_7746_GetTare(uint32_t hbd, uint8_t IomPort, uint8_t Chan) {
  return fieldOf(hbd, IomPort, Chan, &Iom7746State::Tare);
}

Q77_API uint32_t Q77_7746_SetCalibrations(uint32_t hbd, uint8_t IomPort, uint8_t Chan, double NewOffset,
                                          double NewScale, double NewTare) {
  const Target target = findTarget(hbd, IomPort, Chan);
  if (target.status != 0) return Q77_ERR_CAL_ARGUMENT;
  // Calibrations are numbers: NaN or an infinity would turn every value NaN.
  if (!std::isfinite(NewOffset) || !std::isfinite(NewScale) || !std::isfinite(NewTare)) return Q77_ERR_BAD_ARGUMENT;
  target.state->Offset[Chan] = NewOffset;
  target.state->Scale[Chan] = NewScale;
  target.state->Tare[Chan] = NewTare;
  return 0;
}

}  // extern "C"
