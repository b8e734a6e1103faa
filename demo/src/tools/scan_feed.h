// What the tools beside the panels see of a scan: every module panel that
// offers scan values, with its MM's address, its port and model, and the
// channels a user chose from them.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "panels/scan_values.h"

struct ScanModule {
  QString mmAddress;
  int port = 0;
  std::int16_t model = 0;
  const ScanValues* values = nullptr;  // valid until the next scan tick
};

// The module panels of every open MM, MM by MM in port order.
using ScanModules = std::function<std::vector<ScanModule>()>;

// One chosen channel of one module.
struct ChannelKey {
  QString mmAddress;
  int port = 0;
  QString channel;
  bool operator==(const ChannelKey&) const = default;
  bool sameModule(const ScanModule& module) const { return module.port == port && module.mmAddress == mmAddress; }
};

// "7741 at 127.0.0.2 port 0"
QString moduleName(const ScanModule& module);
// "ADC 00 [127.0.0.2:0]"
QString channelName(const ChannelKey& key);
