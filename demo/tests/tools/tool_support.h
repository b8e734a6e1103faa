// What the tests of the tools share: the channel dialog answered as a user
// would (ticking channels by module and name), and a fixed clock for the
// scans the tools take.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "gui_support.h"
#include "forms/file_choice.h"
#include "tools/frm_choose_channels.h"

namespace tool_test {

// The open channel dialog of the main window, or null.
FrmChooseChannels* channelDialog(gui_test::App& app);
// Ticks the channels called names of the module whose entry begins with
// module ("7741 at 127.1.2.1 port 0"), then presses OK.
void tickAndConfirm(FrmChooseChannels& dialog, const QString& module, const QStringList& names);

// A clock that starts at start and moves by step on every reading.
struct SteppingClock {
  QDateTime now;
  qint64 stepMs;
  QDateTime operator()() {
    const QDateTime t = now;
    now = now.addMSecs(stepMs);
    return t;
  }
};

}  // namespace tool_test
