// Test 7700: the demonstration and test application of the 7700 system.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "link/driver.h"
#include "shell/app_options.h"
#include "shell/frm_main.h"
#include "shell/quiet_offscreen.h"
#include "shell/screenshot_run.h"

int main(int argc, char* argv[]) {
  quiet_offscreen::install();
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
