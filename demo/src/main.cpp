// Test 7700: the demonstration and test application of the 7700 system.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "link/driver.h"
#include "shell/app_options.h"
#include "shell/frm_main.h"
#include "shell/screenshot_run.h"

namespace {

// The offscreen platform warns once per window that it keeps no size hints,
// which says nothing about this program; everything else goes through.
QtMessageHandler toolkitHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  if (toolkitHandler != nullptr) {
    toolkitHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  toolkitHandler = qInstallMessageHandler(quietOffscreen);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Test 7700"));

  QString message;
  int exitCode = 0;
  const std::optional<AppOptions> options = parseAppOptions(QApplication::arguments(), message, exitCode);
  if (!options) {
    QTextStream(exitCode == 0 ? stdout : stderr) << message << "\n";
    return exitCode;
  }

  Driver driver;
  FrmMain main(driver, options->firstAddress);
  std::unique_ptr<ScreenshotRun> screenshot;
  if (!options->screenshotFile.isEmpty()) {
    screenshot = std::make_unique<ScreenshotRun>(main, options->screenshotFile);
    screenshot->arm();
  }
  main.Form_Load();
  if (screenshot) screenshot->loaded();
  return QApplication::exec();
}
