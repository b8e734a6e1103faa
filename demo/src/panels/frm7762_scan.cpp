// The counter panel's readings as scan values: per channel the latched
// count and its timestamp, whose unit is the chosen resolution.
#include <QComboBox>

#include <algorithm>

#include "panels/frm7762.h"

namespace {
// The unit of one timestamp count at each entry of the resolution list.
const char* const kTimestampUnits[] = {"µs", "10 µs", "100 µs", "ms"};
}  // namespace

void Frm7762::offerScan(const std::array<std::uint32_t, kChannels>& counts,
                        const std::array<std::uint16_t, kChannels>& timestamps) {
  if (scan_.channels().empty()) {
    std::vector<ScanValues::Channel> channels;
    for (int c = 0; c < kChannels; ++c) channels.push_back({QStringLiteral("Counts %1").arg(c), QStringLiteral("counts")});
    for (int c = 0; c < kChannels; ++c)
      channels.push_back({QStringLiteral("Timestamp %1").arg(c), QString()});
    scan_.setChannels(std::move(channels));
  }
  const int resolution = std::clamp(ComboTimestampRes->currentIndex(), 0, 3);
  const QString unit = QString::fromUtf8(kTimestampUnits[resolution]);
  for (int c = 0; c < kChannels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    scan_.channel(c).value = static_cast<std::int32_t>(counts[i]);  // shown signed, as the panel shows it
    scan_.channel(kChannels + c).value = timestamps[i];
    scan_.channel(kChannels + c).unit = unit;
  }
  scan_.markRead(link());
}
