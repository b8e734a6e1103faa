/*
 * Parses the command line into AppOptions without printing or exiting itself. The caller gets
 * either the options or a message with an exit code: 0 for help, 2 for an error.
 */
#include "shell/app_options.h"

#include <QCommandLineParser>

namespace {
// "A.B.C.D" with four decimal bytes, written back without leading zeros; empty when it is not one.
QString dottedIpv4(const QString& text) {
  // Empty parts are kept by split, so "1..2.3" also has four parts and is turned down in the loop.
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return {};
  QStringList bytes;
  for (const QString& part : parts) {
    bool ok = false;
    const uint value = part.toUInt(&ok, 10);
    // toUInt accepts a leading blank or plus sign, which the digit test excludes. The length test
    // excludes padded forms such as "0001".
    if (!ok || part.isEmpty() || part.size() > 3 || !part.front().isDigit() || value > 255) return {};
    bytes.append(QString::number(value));
  }
  return bytes.join(QLatin1Char('.'));
}
}  // namespace

std::optional<AppOptions> parseAppOptions(const QStringList& arguments, QString& message, int& exitCode) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Test 7700: the demonstration and test application of the 7700 system."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption firstAddress(
      QStringLiteral("first-address"),
      QStringLiteral("The address the first \"Open MM\" dialog suggests (default 10.10.10.3); later ones count its last byte up."),
      QStringLiteral("A.B.C.D"));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Accept the suggested address, scan a few times, show every IOM panel, save the main window as a PNG to FILE and quit."),
      QStringLiteral("FILE"));
  parser.addOption(firstAddress);
  parser.addOption(screenshot);

  exitCode = 0;
  // parse only reports errors, where process would print them and end the program. An error is
  // handled before help, so an unknown option next to --help gives exit code 2.
  if (!parser.parse(arguments)) {
    message = parser.errorText();
    exitCode = 2;
    return std::nullopt;
  }
  if (parser.isSet(help)) {
    message = parser.helpText();
    return std::nullopt;
  }

  AppOptions options;
  if (parser.isSet(firstAddress)) {
    const QString text = parser.value(firstAddress);
    options.firstAddress = dottedIpv4(text);
    // An empty result stands for a malformed address; the default is not used in its place.
    if (options.firstAddress.isEmpty()) {
      message = QStringLiteral("--first-address needs a dotted IPv4 address such as 10.10.10.3, not \"%1\"").arg(text);
      exitCode = 2;
      return std::nullopt;
    }
  }
  if (parser.isSet(screenshot)) options.screenshotFile = parser.value(screenshot);
  return options;
}
