// An MM that never answers: the no-response message, then the same board
// handle serves the next MM. Slow: the probe waits out the network reset.
#include <QGuiApplication>
#include <QTest>

#include "gui_support.h"

using namespace gui_test;

class SilentMmTest : public QObject {
  Q_OBJECT
 private slots:
  void silentAddressThenAnMmOnTheSameHandle() {
    Rack rack({mmAt(1)});  // nothing answers at loopback(0)
    App app;
    app.startOn(0);
    QCOMPARE(app.messages(), (QList<MessageBox::Shown>{
                                  {QStringLiteral("Error"), QStringLiteral("No response from MM at %1.").arg(loopback(0))}}));
    QCOMPARE(app.main->mmCount(), 0);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);  // the wait cursor is gone again
    QVERIFY(app.panel(0) == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(app.main->findChildren<Frm7705*>().isEmpty());
    QVERIFY(!app.main->scanTimer()->isActive());
    // The suggestion did not move on.
    auto next = DialogAnswer::type(loopback(1));
    app.newMM(*next);
    QCOMPARE(next->suggested(), QStringLiteral("10.10.10.3"));
    QCOMPARE(app.messages(), QList<MessageBox::Shown>{});
    QCOMPARE(app.main->mmCount(), 1);
    QCOMPARE(app.panel(0)->link().hbd(), 0);
    QCOMPARE(app.panel(0)->caption(), QStringLiteral("7705 #0 [%1]").arg(loopback(1)));
    app.tick();
    QCOMPARE(control<QLabel>(app.panel(0), QStringLiteral("LblVersion"))->text(), QStringLiteral("1.05"));
  }
};

QTEST_MAIN(SilentMmTest)
#include "silent_mm_test.moc"
