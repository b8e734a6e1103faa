// The analog family's init routines: the EEPROM image with the references
// and output calibrations, the map of calibration words by firmware, and the
// outputs driven to 0 V at registration.
#include <cstring>

#include "modules/analog.h"
#include "sched/builder.h"
#include "sched/one_shot.h"

namespace q77::modules::analog {

namespace {

constexpr std::uint16_t kFirmwareWithEightSensors = 300;

// Word position of CalZero10V, CalRef10V, CalZero100mV, CalRef100mV, then of each cold-junction reading.
constexpr std::int32_t kShortCalWordMap[kFirstCjRaw + 2] = {0, 1, 2, 3, 5, 7};
constexpr std::int32_t kFullCalWordMap[kFirstCjRaw + kMaxCjSensors] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// ---- The EEPROM image: its first 85 bytes, little-endian fields.
constexpr std::size_t kImageBytes = 85;
constexpr std::size_t kChecksumAt = 84;
constexpr std::size_t kRef10VAt = 12;
constexpr std::size_t kRef100mVAt = 16;
constexpr std::size_t kOutputsAt = 20;  // DacOffset int16, DacScalar int32 (millionths) per output
constexpr std::size_t kOutputRecordBytes = 6;
constexpr std::size_t kCjOffsetsAt = 68;

struct Bounds {
  std::int32_t low, high;
  bool holds(std::int32_t v) const { return low <= v && v <= high; }
};
constexpr Bounds kRef10VMicrovolts{9800000, 10200000};
constexpr Bounds kRef100mVMicrovolts{98000, 102000};
constexpr Bounds kDacOffsetCounts{-40, 40};
constexpr Bounds kDacScalarMillionths{900000, 1100000};
constexpr Bounds kCjOffsetCounts{-275, 275};

using Image = std::uint8_t[kImageBytes];

std::int16_t int16At(const Image& image, std::size_t at) {
  return static_cast<std::int16_t>(image[at] | image[at + 1] << 8);
}
std::int32_t int32At(const Image& image, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(image[at]) | static_cast<std::uint32_t>(image[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(image[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(image[at + 3]) << 24);
}
std::size_t outputAt(int i) { return kOutputsAt + kOutputRecordBytes * static_cast<std::size_t>(i); }

bool imageIsValid(const Image& image) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kChecksumAt; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
  if (sum != image[kChecksumAt]) return false;
  const int dacCount = image[0];
  if (dacCount != 0 && dacCount != 4 && dacCount != 8) return false;
  if (!kRef10VMicrovolts.holds(int32At(image, kRef10VAt))) return false;
  if (!kRef100mVMicrovolts.holds(int32At(image, kRef100mVAt))) return false;
  for (int i = 0; i < dacCount; ++i) {
    if (!kDacOffsetCounts.holds(int16At(image, outputAt(i)))) return false;
    if (!kDacScalarMillionths.holds(int32At(image, outputAt(i) + 2))) return false;
  }
  for (int j = 0; j < kMaxCjSensors; ++j)
    if (!kCjOffsetCounts.holds(int16At(image, kCjOffsetsAt + 2 * static_cast<std::size_t>(j)))) return false;
  return true;
}

// How a read of the image must end for its bytes to count.
enum class ImageRead {
  Clean,     // registering: the module's flags were just cleared, any flag is a failure
  Answered,  // attaching: the flags stay as they are, a reset or model flag still delivered the bytes
};

// Reads the 85 bytes in one transaction; false when it fails or the image is not valid.
bool readImage(IomSlot& slot, Image& image, ImageRead how) {
  const std::uint32_t status = runOneShot(*slot.session, slot.initRetries, slot.initTimeout, [&](Transaction& t) {
    if (selectModulePort(t, slot.port, kModel) == 0)
      for (std::size_t a = 0; a < kImageBytes; ++a) appendReadEeprom(t, static_cast<std::uint8_t>(a), &image[a]);
  });
  const bool delivered = how == ImageRead::Clean ? status == 0 : Q77_STATUS_ANSWERED(status);
  return delivered && imageIsValid(image);
}

void loadImage(Iom7741State& state, const Image& image) {
  state.AdcRef10V = int32At(image, kRef10VAt) / 1000000.0;
  state.AdcRef100mV = int32At(image, kRef100mVAt) / 1000000.0;
  for (int j = 0; j < kMaxCjSensors; ++j) state.CjOffset[j] = int16At(image, kCjOffsetsAt + 2 * static_cast<std::size_t>(j));
  state.DacCount = image[0];
}

void loadDefaults(Iom7741State& state) {
  state.AdcRef10V = 10.0;
  state.AdcRef100mV = 0.1;
  std::memset(state.CjOffset, 0, sizeof state.CjOffset);
  state.DacCount = 0;
}

// The calibration of every output the image names.
void loadOutputCalibrations(Iom7741State& state, const Image& image) {
  for (int i = 0; i < state.DacCount; ++i) {
    state.DacCal[i].DacOffset = int16At(image, outputAt(i));
    state.DacCal[i].DacScalar = int32At(image, outputAt(i) + 2) / 1000000.0;
  }
}

// Drives every calibrated output to 0 V; false when no transaction was free.
bool zeroOutputs(IomSlot& slot, const Iom7741State& state) {
  const std::uint32_t status = runOneShot(*slot.session, slot.initRetries, slot.initTimeout, [&](Transaction& t) {
    if (selectModulePort(t, slot.port, kModel) != 0) return;
    for (int i = 0; i < state.DacCount; ++i) appendSetAout(t, state, static_cast<std::uint8_t>(i), 0.0);
  });
  return status != Q77_ERR_BAD_TRANSACTION;
}

// The state from the image and the firmware's map of calibration words; the
// outputs' calibrations too. An image that cannot be read or is not valid
// gives the defaults and flags the slot.
void loadState(IomSlot& slot, Iom7741State& state, ImageRead how) {
  state = Iom7741State{};
  Image image{};
  const bool valid = readImage(slot, image, how);
  if (!valid) {
    loadDefaults(state);
    slot.stickyStatus |= kInvalidImageFlag;
  }
  const bool shortMap = slot.firmwareVersion < kFirmwareWithEightSensors;
  state.CjSensorCount = shortMap ? 2 : kMaxCjSensors;
  state.CalWordCount = shortMap ? 8 : kMaxCalWords;
  state.CalWordMap = shortMap ? kShortCalWordMap : kFullCalWordMap;
  if (valid) {
    loadImage(state, image);
    loadOutputCalibrations(state, image);
  }
}

// Readings start at their floor until the first GetCalData.
void startReadings(Iom7741State& state) {
  state.CalZero10V = 0;
  state.CalZero100mV = 0;
  state.CalRef10V = kReferenceFloor;
  state.CalRef100mV = kReferenceFloor;
  std::memset(state.CjRaw, 0, sizeof state.CjRaw);
  recompute(state);
}

}  // namespace

void init7741(IomSlot* slot) {
  Iom7741State& state = modelState<Iom7741State>(*slot);
  loadState(*slot, state, ImageRead::Clean);
  if (state.DacCount > 0 && !zeroOutputs(*slot, state)) return;
  startReadings(state);
}

void attach7741(IomSlot* slot) {
  Iom7741State& state = modelState<Iom7741State>(*slot);
  // Reads only: the outputs keep what they are driving.
  loadState(*slot, state, ImageRead::Answered);
  startReadings(state);
}

}  // namespace q77::modules::analog
