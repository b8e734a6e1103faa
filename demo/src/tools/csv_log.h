// The CSV log of a run: one row per chosen value read in a scan, with its
// time stamp (ISO 8601, UTC), MM address, port, model, channel, value and
// unit. The file is flushed after every scan, so a crash loses at most the
// scan being written. A module whose MM's tick was skipped, or whose reads
// failed, logs nothing for that scan.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

#include "tools/scan_feed.h"

class CsvLog {
 public:
  static constexpr const char* kHeader = "time,mm,port,model,channel,value,unit";

  // Creates (or empties) path and writes the header; null when it cannot,
  // with the reason in error.
  static std::unique_ptr<CsvLog> create(const QString& path, std::vector<ChannelKey> channels, QString& error);

  // The rows of one scan. False when the file could not be written; error()
  // then says why and nothing more should be appended.
  bool append(const QDateTime& time, const std::vector<ScanModule>& modules);

  QString path() const { return file_.fileName(); }
  qint64 rows() const { return rows_; }
  QString error() const { return file_.errorString(); }

  // A field as CSV writes it: quoted when it holds a comma, a quote or a line end.
  static QString field(const QString& text);

 private:
  CsvLog(const QString& path, std::vector<ChannelKey> channels);

  QFile file_;
  std::vector<ChannelKey> channels_;
  qint64 rows_ = 0;
};
