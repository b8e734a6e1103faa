#include "tool_support.h"

#include <QPushButton>
#include <QTreeWidget>

namespace tool_test {

FrmChooseChannels* channelDialog(gui_test::App& app) { return app.main->findChild<FrmChooseChannels*>(); }

void tickAndConfirm(FrmChooseChannels& dialog, const QString& module, const QStringList& names) {
  auto* tree = gui_test::control<QTreeWidget>(&dialog, QStringLiteral("TreChannels"));
  for (int m = 0; m < tree->topLevelItemCount(); ++m) {
    QTreeWidgetItem* top = tree->topLevelItem(m);
    if (!top->text(0).startsWith(module)) continue;
    for (int c = 0; c < top->childCount(); ++c)
      if (names.contains(top->child(c)->text(0))) top->child(c)->setCheckState(0, Qt::Checked);
  }
  QTest::mouseClick(gui_test::control<QPushButton>(&dialog, QStringLiteral("BtnOK")), Qt::LeftButton);
}

}  // namespace tool_test
