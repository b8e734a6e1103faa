#include "tools/csv_log.h"

#include <cmath>

CsvLog::CsvLog(const QString& path, std::vector<ChannelKey> channels) : file_(path), channels_(std::move(channels)) {}

std::unique_ptr<CsvLog> CsvLog::create(const QString& path, std::vector<ChannelKey> channels, QString& error) {
  std::unique_ptr<CsvLog> log(new CsvLog(path, std::move(channels)));
  if (!log->file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    error = log->file_.errorString();
    return nullptr;
  }
  log->file_.write(kHeader);
  log->file_.write("\n");
  if (!log->file_.flush()) {
    error = log->file_.errorString();
    return nullptr;
  }
  return log;
}

QString CsvLog::field(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool CsvLog::append(const QDateTime& time, const std::vector<ScanModule>& modules) {
  const QString stamp = time.toUTC().toString(Qt::ISODateWithMs);
  QString rows;
  qint64 count = 0;
  for (const ScanModule& module : modules) {
    if (module.values == nullptr || !module.values->readThisTick()) continue;
    for (const ChannelKey& key : channels_) {
      if (!key.sameModule(module)) continue;
      const int index = module.values->find(key.channel);
      if (index < 0) continue;
      const ScanValues::Channel& channel = module.values->channels()[static_cast<std::size_t>(index)];
      if (!std::isfinite(channel.value)) continue;
      rows += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
                  .arg(stamp, field(module.mmAddress))
                  .arg(module.port)
                  .arg(module.model)
                  .arg(field(channel.name), QString::number(channel.value, 'g', 12), field(channel.unit));
      ++count;
    }
  }
  if (count == 0) return true;
  const QByteArray bytes = rows.toUtf8();
  if (file_.write(bytes) != bytes.size() || !file_.flush()) return false;
  rows_ += count;
  return true;
}
