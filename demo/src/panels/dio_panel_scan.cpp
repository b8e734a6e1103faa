// A digital panel's inputs as scan values: "In 00" and up, each 0 or 1.
#include "panels/channel_bits.h"
#include "panels/dio_panel.h"

void DioPanel::offerScan(const Image& inputs) {
  if (scan_.channels().empty()) {
    std::vector<ScanValues::Channel> channels;
    for (int i = 0; i < model_.channels; ++i) channels.push_back({QStringLiteral("In %1").arg(i, 2, 10, QLatin1Char('0')), {}});
    scan_.setChannels(std::move(channels));
  }
  for (int i = 0; i < model_.channels; ++i) scan_.channel(i).value = channel_bits::get(inputs, i) ? 1 : 0;
  scan_.markRead(link());
}
