// The 7762's mode word as the counter panel edits it: its ten fields with the
// texts of their lists, the applications that set several fields at once,
// and which lists each application leaves to the user. No widgets here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace counter_mode {

// The fields, in the order of the panel's rows.
enum Field : int {
  ClockMode,
  CountEnableTrigger,
  CountDisableTrigger,
  IndexSource,
  IndexPolarity,
  OutputMode,
  OutputPolarity,
  PreloadMode,
  PreloadTrigger,
  LatchTrigger,
  kFields
};

struct FieldInfo {
  const char* listName;                // control array of the field's list, "ComboClockMode"
  const char* caption;                 // the row's label
  int shift;                           // lowest bit in the mode word
  int width;                           // bits
  std::span<const char* const> texts;  // the list: position = field value
};

const FieldInfo& info(Field field);

// The selected position of every field list.
using Values = std::array<int, kFields>;

// The mode word of the values, bit 15 clear. A position outside the field's
// list (none selected) counts as 0.
std::uint16_t pack(const Values& values);
// Each field of word; bit 15 is dropped.
Values unpack(std::uint16_t word);

// The applications of the panel's "Application :" list, in its order.
enum Application : int { Encoder, PulseGen, PwmGen, PulseMeas, PeriodMeas, FreqMeas, Custom, kApplications };

const char* applicationText(Application application);

// The values after choosing application: it overwrites the fields it names
// and keeps the others.
Values apply(Application application, Values values);

// True when field's list is shown while application is chosen.
bool shown(Field field, Application application);

}  // namespace counter_mode
