// The strain-gauge panel's calibrated values as scan values "CH 0" to
// "CH 3", in the engineering units of their calibration. A value beyond the
// module's range (">MAX", "<MIN") is not a number.
#include <cmath>
#include <limits>

#include "panels/frm7746.h"
#include "panels/strain_statistics.h"

void Frm7746::offerScan(bool read) {
  if (scan_.channels().empty()) {
    std::vector<ScanValues::Channel> channels;
    for (int c = 0; c < kChannels; ++c) channels.push_back({QStringLiteral("CH %1").arg(c), QStringLiteral("eng. units")});
    scan_.setChannels(std::move(channels));
  }
  if (!read) return;
  for (int c = 0; c < kChannels; ++c) {
    const double v = Latest[static_cast<std::size_t>(c)];
    scan_.channel(c).value =
        std::abs(v) > strain_statistics::kRangeLimit ? std::numeric_limits<double>::quiet_NaN() : v;
  }
  scan_.markRead(link());
}
