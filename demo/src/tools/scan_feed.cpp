#include "tools/scan_feed.h"

QString moduleName(const ScanModule& module) {
  return QStringLiteral("%1 at %2 port %3").arg(module.model).arg(module.mmAddress).arg(module.port);
}

QString channelName(const ChannelKey& key) {
  return QStringLiteral("%1 [%2:%3]").arg(key.channel, key.mmAddress).arg(key.port);
}
