#include "link/driver.h"

#include <QCoreApplication>
#include <QDir>

namespace {
constexpr char kSoname[] = "libq7700.so.2";
}

Driver::Driver(QStringList candidates) : candidates_(std::move(candidates)) {}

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
#define Q77_BIND(name)                                                                  \
  if (complete) {                                                                       \
    bound.name = reinterpret_cast<decltype(bound.name)>(library_.resolve("Q77_" #name)); \
    if (bound.name == nullptr) {                                                        \
      failure = QStringLiteral("Cannot resolve symbol Q77_" #name " in %1").arg(file);  \
      complete = false;                                                                 \
    }                                                                                   \
  }
  Q77_APP_EXPORTS(Q77_BIND)
#undef Q77_BIND
#define Q77_BIND_ROUTINE(model, operation)                                                                   \
  if (complete) {                                                                                            \
    bound.M##model##_##operation = reinterpret_cast<decltype(bound.M##model##_##operation)>(                 \
        library_.resolve("Q77_" #model "_" #operation));                                                     \
    if (bound.M##model##_##operation == nullptr) {                                                           \
      failure = QStringLiteral("Cannot resolve symbol Q77_" #model "_" #operation " in %1").arg(file);       \
      complete = false;                                                                                      \
    }                                                                                                        \
  }
  Q77_APP_MODEL_ROUTINES(Q77_BIND_ROUTINE)
#undef Q77_BIND_ROUTINE
  if (!complete) return false;
  api_ = bound;
  return true;
}
