#include "shell/quiet_offscreen.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace quiet_offscreen {

namespace {

QtMessageHandler toolkitHandler = nullptr;

void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // "This plugin does not support propagateSizeHints()" and its kin.
  if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support"))) return;
  if (toolkitHandler != nullptr) {
    toolkitHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
  }
}

}  // namespace

void install() { toolkitHandler = qInstallMessageHandler(quietOffscreen); }

}  // namespace quiet_offscreen
