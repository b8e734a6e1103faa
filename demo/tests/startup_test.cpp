// Start-up, the "Open MM" dialog and the main window, against simulated MMs
// on this process's loopback block.
#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

#include <atomic>

#include "gui_support.h"

using namespace gui_test;

namespace {
const QString kError = QStringLiteral("Error");
}

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void firstDialogSuggestsDefaultAddress() {
    App app;
    auto answer = DialogAnswer::cancel();
    app.start(*answer);
    QVERIFY(answer->shown());
    QCOMPARE(answer->suggested(), QStringLiteral("10.10.10.3"));
    QCOMPARE(app.main->windowTitle(), QStringLiteral("7700 System API version 2.0.5"));
    QVERIFY(app.main->isVisible());
    QCOMPARE(app.main->mmCount(), 0);
    QVERIFY(!app.main->scanTimer()->isActive());
    QVERIFY(app.messages().isEmpty());
  }

  void cancelOrEmptyAddsNothing_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("Cancel") << true;
    QTest::newRow("OK with an empty box") << false;
  }
  void cancelOrEmptyAddsNothing() {
    QFETCH(bool, cancel);
    Rack rack({mmAt(0)});
    App app(Driver::defaultCandidates(), loopback(0));
    auto answer = cancel ? DialogAnswer::cancel() : DialogAnswer::type(QString());
    app.start(*answer);
    QVERIFY(answer->shown());
    QCOMPARE(app.main->mmCount(), 0);
    QVERIFY(app.main->findChildren<Frm7705*>().isEmpty());
    QVERIFY(app.messages().isEmpty());
    QVERIFY(!app.main->scanTimer()->isActive());
  }

  void textThatIsNoAddressCannotOpenTheDriver_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("a number past 255") << QStringLiteral("256.1.1.1");
    QTest::newRow("words") << QStringLiteral("my MM");
    QTest::newRow("shortened") << QStringLiteral("127.1");
  }
  void textThatIsNoAddressCannotOpenTheDriver() {
    QFETCH(QString, typed);
    Rack rack({mmAt(0)});
    App app;
    auto answer = DialogAnswer::type(typed);
    app.start(*answer);
    // The driver refuses the text itself: no probe and no network reset to wait for.
    QCOMPARE(app.messages(), (QList<MessageBox::Shown>{{kError, QStringLiteral("Can't open driver, error code 0x80 (") +
                                                                      app.driver.api().BoardOpenText(0x80) + QStringLiteral(").")}}));
    QCOMPARE(app.main->mmCount(), 0);
    QVERIFY(app.main->findChildren<Frm7705*>().isEmpty());
    // Nothing was opened: the same board handle serves the next MM.
    auto next = DialogAnswer::type(loopback(0));
    app.newMM(*next);
    QCOMPARE(app.messages(), QList<MessageBox::Shown>{});
    QCOMPARE(app.main->mmCount(), 1);
    QCOMPARE(app.panel(0)->link().hbd(), 0);
  }

  void addsTwoMMsAndCountsTheSuggestionUp() {
    Rack rack({mmAt(0), mmAt(1)});
    App app;
    auto first = DialogAnswer::type(loopback(0));
    app.start(*first, false);
    QCOMPARE(app.main->mmCount(), 1);
    QVERIFY(app.main->scanTimer()->isActive());
    QCOMPARE(app.main->scanTimer()->interval(), 100);
    auto second = DialogAnswer::type(loopback(1));
    app.newMM(*second);
    QCOMPARE(second->suggested(), QStringLiteral("10.10.10.4"));
    QCOMPARE(app.main->mmCount(), 2);

    for (int slot = 0; slot < 2; ++slot) {
      Frm7705* panel = app.panel(slot);
      QVERIFY(panel != nullptr);
      QCOMPARE(panel->link().hbd(), slot);
      QCOMPARE(panel->caption(), QStringLiteral("7705 #%1 [%2]").arg(slot).arg(loopback(slot)));
      QVERIFY(panel->formVisible());
      QCOMPARE(control<QLabel>(panel, "LblVersion")->text(), QStringLiteral("1.05"));
    }
    QVERIFY(app.messages().isEmpty());

    auto third = DialogAnswer::cancel();
    app.newMM(*third);
    QCOMPARE(third->suggested(), QStringLiteral("10.10.10.5"));
  }

  void addingAnMmShowsTheWaitCursorWhileItIsProbed() {
    Rack rack({mmAt(0)});
    App app;
    // The GUI thread waits in the driver call while the simulator sees the
    // probe, so the cursor read here is the one the user sees then.
    std::atomic<int> shapeAtProbe{-1};
    rack.sim->setObserver([&](const q7700sim::Incoming&) {
      int none = -1;
      const QCursor* cursor = QGuiApplication::overrideCursor();
      shapeAtProbe.compare_exchange_strong(none, cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
    });
    app.startOn(0);
    rack.sim->setObserver({});
    QCOMPARE(app.main->mmCount(), 1);
    QCOMPARE(shapeAtProbe.load(), static_cast<int>(Qt::WaitCursor));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  void exitDoesNotWaitForTheNextTick() {
    Rack rack({mmAt(0)});
    App app;
    auto first = DialogAnswer::type(loopback(0));
    app.start(*first, false);
    auto* period = control<QScrollBar>(app.main.get(), "ScrScanPeriod");
    period->setValue(period->maximum());
    QVERIFY(app.main->scanTimer()->isActive());
    int ticks = 0;
    connect(app.main->scanTimer(), &QTimer::timeout, [&ticks] { ++ticks; });
    app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.main.get()));
    QTest::keyClick(app.main.get(), Qt::Key_Q, Qt::ControlModifier);  // Exit
    QVERIFY(app.main->isHidden());
    QCOMPARE(ticks, 0);
    QVERIFY(!app.main->scanTimer()->isActive());
    // The driver was closed: it opens again.
    QCOMPARE(app.driver.api().DriverOpen(FrmMain::kDriverSessions), 0);
    app.driver.api().DriverClose();
    app.closed = true;
  }

  void firstAddressOptionOnlyMovesTheSuggestion() {
    Rack rack({mmAt(0)});
    App app(Driver::defaultCandidates(), loopback(0));
    auto first = DialogAnswer::keep();
    app.start(*first);
    QCOMPARE(first->suggested(), loopback(0));
    QCOMPARE(app.main->mmCount(), 1);
    QCOMPARE(app.panel()->caption(), QStringLiteral("7705 #0 [%1]").arg(loopback(0)));
    auto next = DialogAnswer::cancel();
    app.newMM(*next);
    QCOMPARE(next->suggested(), loopback(1));
  }

  void addressInAnyCaptionIsInUse_data() {
    QTest::addColumn<QString>("typed");
    // The open MM sits at loopback(9), whose last byte is 10.
    QTest::newRow("prefix of the address") << loopback(0);
    QTest::newRow("the address itself") << loopback(9);
    QTest::newRow("board number in the caption") << QStringLiteral("0");
    QTest::newRow("model in the caption") << QStringLiteral("7705 #");
  }
  void addressInAnyCaptionIsInUse() {
    QFETCH(QString, typed);
    QVERIFY(loopback(9).startsWith(loopback(0)));
    Rack rack({mmAt(9)});
    App app;
    app.startOn(9);
    QCOMPARE(app.main->mmCount(), 1);
    auto again = DialogAnswer::type(typed);
    app.newMM(*again);
    QCOMPARE(app.messages(), (QList<MessageBox::Shown>{{kError, QStringLiteral("MM at %1 is already in use.").arg(typed)}}));
    QCOMPARE(app.main->mmCount(), 1);
  }

  void ninthMMIsRefusedBeforeTheDialog() {
    std::vector<q7700sim::MmConfig> mms;
    for (int i = 0; i < FrmMain::kMaxMMs + 1; ++i) mms.push_back(mmAt(i));
    Rack rack(std::move(mms));
    App app;
    app.startOn(0);
    for (int i = 1; i < FrmMain::kMaxMMs; ++i) {
      auto next = DialogAnswer::type(loopback(i));
      app.newMM(*next);
    }
    QCOMPARE(app.main->mmCount(), FrmMain::kMaxMMs);
    QVERIFY(app.messages().isEmpty());

    auto ninth = DialogAnswer::type(loopback(FrmMain::kMaxMMs));
    app.newMM(*ninth);
    QVERIFY(!ninth->shown());
    QCOMPARE(app.messages(), (QList<MessageBox::Shown>{{kError, QStringLiteral("Can't open more than 8 MMs.")}}));
    QCOMPARE(app.main->mmCount(), FrmMain::kMaxMMs);
    QCOMPARE(app.main->findChildren<Frm7705*>().size(), FrmMain::kMaxMMs);
  }

  void driverAlreadyOpenEndsStartUp() {
    // Another host of this process holds the driver: the open reports 4.
    Driver other;
    QCOMPARE(other.api().DriverOpen(16), 0);
    App app;
    auto answer = DialogAnswer::cancel();
    app.start(*answer);
    QVERIFY(!answer->shown());
    // The library words a result the application has no text of its own for.
    const QString said = QString::fromLatin1(app.driver.api().DriverOpenText(Q77_ERR_OPEN_ALREADY));
    QVERIFY(!said.isEmpty());
    QCOMPARE(app.messages(), (QList<MessageBox::Shown>{{kError, said}}));
    QVERIFY(app.main->findChild<QAction*>(QStringLiteral("MnuFileNewMM"))->isEnabled());
    app.close();
    other.api().DriverClose();
  }

  void libraryMissing_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("description");
    QTest::newRow("no library file") << QStringLiteral("/nonexistent/libq7700.so.2") << QStringLiteral("/nonexistent/libq7700.so.2");
    // A library that loads but has none of the exports.
    QTest::newRow("exports missing") << QStringLiteral("libm.so.6") << QStringLiteral("Q77_DriverOpen");
  }
  void libraryMissing() {
    QFETCH(QString, library);
    QFETCH(QString, description);
    App app(QStringList{library});
    auto answer = DialogAnswer::type(loopback(0));
    app.start(*answer);

    // The open step, the caption step and the confirmed address each fail.
    const QList<MessageBox::Shown> shown = app.messages();
    QCOMPARE(shown.size(), 6);
    for (int pair = 0; pair < 3; ++pair) {
      QCOMPARE(shown[2 * pair], (MessageBox::Shown{kError, QStringLiteral("Can't find libq7700.so.")}));
      QCOMPARE(shown[2 * pair + 1].title, QStringLiteral("Test 7700"));
      QVERIFY2(shown[2 * pair + 1].text.startsWith(QStringLiteral("error = ")), qPrintable(shown[2 * pair + 1].text));
      QVERIFY2(shown[2 * pair + 1].text.contains(description), qPrintable(shown[2 * pair + 1].text));
    }
    QVERIFY(answer->shown());
    QVERIFY(app.main->isVisible());
    QCOMPARE(app.main->windowTitle(), QStringLiteral("7700 System"));
    QVERIFY(!app.main->findChild<QAction*>(QStringLiteral("MnuFileNewMM"))->isEnabled());
    QCOMPARE(app.main->mmCount(), 0);
    // Exit leaves the unbound driver alone.
    app.close();
    QVERIFY(app.messages().isEmpty());
  }

  void scanPeriodBarLimits() {
    App app;
    auto answer = DialogAnswer::cancel();
    app.start(*answer, false);
    auto* bar = control<QScrollBar>(app.main.get(), "ScrScanPeriod");
    auto* label = control<QLabel>(app.main.get(), "LblScanPeriod");
    QCOMPARE(label->text(), QStringLiteral("100"));
    QCOMPARE(bar->value(), 100);
    QTest::keyClick(bar, Qt::Key_Home);
    QCOMPARE(label->text(), QStringLiteral("1"));
    QCOMPARE(app.main->scanTimer()->interval(), 1);
    QTest::keyClick(bar, Qt::Key_PageDown);  // one large step of 100
    QCOMPARE(label->text(), QStringLiteral("101"));
    QTest::keyClick(bar, Qt::Key_End);
    QCOMPARE(label->text(), QStringLiteral("4000"));
    QCOMPARE(app.main->scanTimer()->interval(), 4000);
    QTest::keyClick(bar, Qt::Key_PageDown);
    QCOMPARE(label->text(), QStringLiteral("4000"));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
