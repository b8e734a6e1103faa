// The application's command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppOptions {
  QString firstAddress = QStringLiteral("10.10.10.3");
  QString screenshotFile;  // empty: run normally
};

// Parses the arguments (argv[0] first). On an error or --help, returns
// nothing and sets message to what should be printed, and exitCode.
std::optional<AppOptions> parseAppOptions(const QStringList& arguments, QString& message, int& exitCode);
