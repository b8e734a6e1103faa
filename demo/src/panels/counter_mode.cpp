/*
 * Converts the mode word to list positions and back, and lets an application preset several
 * positions at once. A word typically passes through unpack(), then apply(), then pack(); nothing
 * is stored between these calls. The work is driven by tables: the rows of kInfo and kShownFor and
 * the columns of kSettings follow the order of Field, and the rows of kSettings and
 * kApplicationTexts follow Application. A change to either enum must be made in its tables too,
 * since the compiler does not notice swapped entries of the same type.
 */
#include "panels/counter_mode.h"

namespace counter_mode {
namespace {

// A text's position in these lists is the value stored in the mode word, so reordering a list
// changes what is sent to the module.
constexpr const char* kClockTexts[] = {"Qx1, riseA", "Qx1, fallA", "Qx2, bothA", "Qx4",
                                       "Mx1, riseA", "Mx1, fallA", "Mx2, bothA", "20MHz, gateA"};
constexpr const char* kEnableTexts[] = {"At configuration", "At X trailing edge"};
constexpr const char* kDisableTexts[] = {"Never", "X trailing edge", "Zero counts"};
constexpr const char* kIndexSourceTexts[] = {"External", "Internal"};
constexpr const char* kPolarityTexts[] = {"Active hi", "Active lo"};
constexpr const char* kOutputModeTexts[] = {"Counter<31>", "Toggle at zero", "Active at zero", "Active at rollover"};
constexpr const char* kPreloadModeTexts[] = {"Preload0", "Both"};
constexpr const char* kPreloadTriggerTexts[] = {"Software only", "X leading edge", "Zero counts"};
constexpr const char* kLatchTriggerTexts[] = {"Software only", "X leading edge"};

// Shift and width place the fields side by side without overlap over bits 0 to 14: ClockMode, for
// example, takes bits 4 to 6. A new or wider field must not reach into a neighbour, because pack()
// joins them with a plain OR.
const std::array<FieldInfo, kFields> kInfo{{
    {"ComboClockMode", "Clock :", 4, 3, kClockTexts},
    {"ComboCountEnableTrigger", "Enable :", 8, 1, kEnableTexts},
    {"ComboCountDisableTrigger", "Disable :", 2, 2, kDisableTexts},
    {"ComboIndexSource", "X source :", 0, 1, kIndexSourceTexts},
    {"ComboIndexPolarity", "X polarity :", 12, 1, kPolarityTexts},
    {"ComboOutputMode", "Out source :", 13, 2, kOutputModeTexts},
    {"ComboOutputPolarity", "Out polarity :", 7, 1, kPolarityTexts},
    {"ComboPreloadMode", "PL usage :", 1, 1, kPreloadModeTexts},
    {"ComboPreloadTrigger", "PL trigger :", 10, 2, kPreloadTriggerTexts},
    {"ComboLatchTrigger", "LAT trigger :", 9, 1, kLatchTriggerTexts},
}};

constexpr const char* kApplicationTexts[kApplications] = {"Encoder",     "Pulse gen", "Pwm gen", "Pulse meas",
                                                          "Period meas", "Freq meas", "Custom"};

// What each application sets, in row order; kKeep leaves the field as it is.
constexpr int kKeep = -1;
using Settings = std::array<int, kFields>;
//                                        Clock  Enable Disable XSrc   XPol   OutMode OutPol PLMode PLTrig LATTrig
constexpr std::array<Settings, kApplications> kSettings{{
    /* Encoder (ClockMode: below) */ Settings{kKeep, 0,     0,     0,     kKeep, kKeep, kKeep, 0,     kKeep, 0},
    /* Pulse gen   */               Settings{7,     0,     2,     0,     kKeep, 2,     kKeep, 0,     kKeep, 0},
    /* Pwm gen     */               Settings{7,     0,     0,     0,     kKeep, 1,     kKeep, 1,     2,     0},
    /* Pulse meas  */               Settings{7,     1,     1,     0,     kKeep, kKeep, kKeep, 0,     1,     1},
    /* Period meas */               Settings{7,     1,     0,     0,     kKeep, kKeep, kKeep, 0,     1,     1},
    /* Freq meas   */               Settings{4,     1,     0,     kKeep, 1,     kKeep, kKeep, 0,     1,     1},
    /* Custom      */               Settings{kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep},
}};
// Must stay the position of that text in kClockTexts and equal the 7 in the kSettings rows.
constexpr int kInternalClock = 7;  // "20MHz, gateA": no encoder counts that

// One bit per application, so that a set of them fits one unsigned: Encoder is 1, Custom is 64.
constexpr unsigned bit(Application a) { return 1u << a; }
// The applications under which each field's list is shown, in row order.
constexpr std::array<unsigned, kFields> kShownFor{{
    bit(Encoder) | bit(Custom),                                                          // ClockMode
    bit(Custom),                                                                         // CountEnableTrigger
    bit(Custom),                                                                         // CountDisableTrigger
    bit(FreqMeas) | bit(Custom),                                                         // IndexSource
    bit(Encoder) | bit(PulseGen) | bit(PulseMeas) | bit(PeriodMeas) | bit(Custom),       // IndexPolarity
    bit(Custom),                                                                         // OutputMode
    bit(PulseGen) | bit(PwmGen) | bit(Custom),                                           // OutputPolarity
    bit(Custom),                                                                         // PreloadMode
    bit(Encoder) | bit(PulseGen) | bit(Custom),                                          // PreloadTrigger
    bit(Custom),                                                                         // LatchTrigger
}};

std::size_t at(int index) { return static_cast<std::size_t>(index); }

}  // namespace

// field indexes the table unchecked, so kFields itself must not be passed.
const FieldInfo& info(Field field) { return kInfo[at(field)]; }

std::uint16_t pack(const Values& values) {
  unsigned word = 0;
  for (int f = 0; f < kFields; ++f) {
    const FieldInfo& field = kInfo[at(f)];
    const int value = values[at(f)];
    // The negative test comes first, since at() would turn -1 into a huge index. Skipping the
    // field leaves its bits 0.
    if (value < 0 || at(value) >= field.texts.size()) continue;
    // Pwm gen applied to all-zero values gives 7 << 4, 1 << 13, 1 << 1 and 2 << 10, together
    // 0x2872.
    word |= static_cast<unsigned>(value) << field.shift;
  }
  return static_cast<std::uint16_t>(word);
}

Values unpack(std::uint16_t word) {
  Values values{};
  for (int f = 0; f < kFields; ++f) {
    const FieldInfo& field = kInfo[at(f)];
    // With the word 0x2872, ClockMode is (0x2872 >> 4) & 7 = 7. A two-bit field with three texts
    // can yield 3, which has no list entry and which pack() would turn into 0.
    values[at(f)] = static_cast<int>((word >> field.shift) & ((1u << field.width) - 1));
  }
  return values;
}

const char* applicationText(Application application) { return kApplicationTexts[at(application)]; }

Values apply(Application application, Values values) {
  // The Encoder row keeps ClockMode, so a gated internal clock left by another application would
  // survive; it falls back to position 0, "Qx1, riseA". Other clock choices stay.
  if (application == Encoder && values[ClockMode] == kInternalClock) values[ClockMode] = 0;
  const Settings& settings = kSettings[at(application)];
  for (int f = 0; f < kFields; ++f)
    if (settings[at(f)] != kKeep) values[at(f)] = settings[at(f)];
  return values;
}

bool shown(Field field, Application application) { return (kShownFor[at(field)] & bit(application)) != 0; }

}  // namespace counter_mode
