#include "link/driver.h"

#include <QCoreApplication>
#include <QDir>

namespace {
constexpr char kSoname[] = "libq7700.so.2";
}

Driver::Driver(QStringList candidates) : candidates_(std::move(candidates)) {}

Driver::Driver(const DriverApi& table, const AppClock* clock) : api_(table), bound_(true) {
  if (clock != nullptr) clock_ = clock;
}

QString Driver::libraryFileName() { return QStringLiteral("libq7700.so"); }

QStringList Driver::defaultCandidates() {
  const QDir appDir(QCoreApplication::applicationDirPath());
  return {QDir::cleanPath(appDir.filePath(QStringLiteral("../lib/") + kSoname)), QString::fromLatin1(kSoname)};
}

const DriverApi& Driver::api() {
  if (bound_) return api_;
  QString failure = QStringLiteral("no library file to try");
  for (const QString& file : candidates_) {
    if (tryBind(file, failure)) {
      bound_ = true;
      return api_;
    }
  }
  throw DriverMissing(failure.toStdString());
}

bool Driver::tryBind(const QString& file, QString& failure) {
  library_.setFileName(file);
  if (!library_.load()) {
    failure = library_.errorString();
    return false;
  }
  DriverApi bound;
  bool complete = true;
#define Q77_BIND_AS(member, symbol)                                                        \
  if (complete) {                                                                          \
    bound.member = reinterpret_cast<decltype(bound.member)>(library_.resolve(symbol));     \
    if (bound.member == nullptr) {                                                         \
      failure = QStringLiteral("Cannot resolve symbol " symbol " in %1").arg(file);        \
      complete = false;                                                                    \
    }                                                                                      \
  }
#define Q77_BIND(name) Q77_BIND_AS(name, "Q77_" #name)
  Q77_APP_EXPORTS(Q77_BIND)
#undef Q77_BIND
#define Q77_BIND_ROUTINE(model, name) Q77_BIND_AS(M##model##_##name, "Q77_" #model "_" #name)
  Q77_APP_MODEL_ROUTINES(Q77_BIND_ROUTINE)
#undef Q77_BIND_ROUTINE
#undef Q77_BIND_AS
  if (!complete) return false;
  api_ = bound;
  return true;
}
