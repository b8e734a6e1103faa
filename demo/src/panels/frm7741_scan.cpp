// The analog panel's readings as scan values: "ADC 00" to "ADC 15" in the
// unit of each input's type, then "DAC 00" up to the DAC count, in volts.
#include "panels/analog_text.h"
#include "panels/frm7741.h"

namespace {
QString unitOf(int typeCode, bool celsius) {
  if (typeCode >= analog_text::kFirstThermocouple) return celsius ? QStringLiteral("°C") : QStringLiteral("°F");
  if (typeCode == analog_text::k10VRange || typeCode == analog_text::k100mVRange) return QStringLiteral("V");
  return QStringLiteral("counts");
}
}  // namespace

void Frm7741::offerScan(bool read, const std::array<double, kInputs>& inputs,
                        const std::array<double, kOutputs>& outputs, bool celsius) {
  if (scan_.channels().size() != static_cast<std::size_t>(kInputs + DacCount)) {
    std::vector<ScanValues::Channel> channels;
    for (int i = 0; i < kInputs; ++i) channels.push_back({QStringLiteral("ADC %1").arg(i, 2, 10, QLatin1Char('0')), {}});
    for (int i = 0; i < DacCount; ++i)
      channels.push_back({QStringLiteral("DAC %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("V")});
    scan_.setChannels(std::move(channels));
  }
  if (!read) return;
  for (int i = 0; i < kInputs; ++i) {
    ScanValues::Channel& channel = scan_.channel(i);
    channel.unit = unitOf(AinTypes[static_cast<std::size_t>(i)], celsius);
    channel.value = inputs[static_cast<std::size_t>(i)];
  }
  for (int i = 0; i < DacCount; ++i) scan_.channel(kInputs + i).value = outputs[static_cast<std::size_t>(i)];
  scan_.markRead(link());
}
