// The main window's work area and what a user reaches from the keyboard and
// the title bars: panels placed apart by the work area and scrolled to, the
// "Window" menu, the shortcuts, scroll bars moved by keys, the frames' title
// bar buttons, the application icon, and the 7723's channel numbers.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <map>

#include "gui_support.h"
#include "panels/frm_unknown_iom.h"
#include "panels/iom_panel.h"
#include "shell/frm_new7705.h"

using namespace gui_test;

namespace {
constexpr int kDigital = 3, kRelay = 10, kUnknown = 6;

QList<QMdiSubWindow*> shownFrames(QMdiArea* area) {
  QList<QMdiSubWindow*> shown;
  for (QMdiSubWindow* frame : area->subWindowList())
    if (!frame->isHidden()) shown.push_back(frame);
  return shown;
}

// The names of any two shown frames that overlap, or empty.
QString overlap(QMdiArea* area) {
  const QList<QMdiSubWindow*> shown = shownFrames(area);
  for (int i = 0; i < shown.size(); ++i)
    for (int j = i + 1; j < shown.size(); ++j)
      if (shown[i]->geometry().intersects(shown[j]->geometry()))
        return shown[i]->windowTitle() + QStringLiteral(" / ") + shown[j]->windowTitle();
  return {};
}
}  // namespace

class WorkAreaTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
  Frm7705* mm = nullptr;

  QMdiArea* area() { return app->main->mdiArea(); }
  QAction* action(const char* name) { return control<QAction>(app->main.get(), QLatin1String(name)); }
  void showPanel(int port) {
    QTest::mouseClick(control<QLabel>(mm, indexed("LblIomType", port)), Qt::LeftButton);
    QVERIFY(mm->iomPanel(port)->formVisible());
  }
  void activate() {
    app->main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app->main.get()));
  }

 private slots:
  void init() {
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {module(kDigital, 7723), module(kRelay, 7785)})});
    app = std::make_unique<App>();
    mm = app->startOn(0);
    QVERIFY(mm != nullptr);
    app->tick();
    // A product ID without a panel gets the placeholder.
    MmLink::ProductIds types = mm->link().iomTypes();
    types[kUnknown] = 99;
    mm->applyIomTypes(types);
  }
  void cleanup() {
    app.reset();
    rack.reset();
    mm = nullptr;
  }

  void panelsShownOneByOneArePlacedApart() {
    // Room for every panel side by side; on the offscreen screen's 800 x 600
    // the placement could only keep the overlap small.
    app->main->showNormal();
    app->main->resize(2400, 1600);
    for (int port : {kDigital, kRelay, kUnknown}) showPanel(port);
    mm->TogComVisible(1);
    QCOMPARE(shownFrames(area()).size(), 5);
    QVERIFY2(overlap(area()).isEmpty(), qPrintable(overlap(area())));
  }

  void theWorkAreaScrollsToAPanelPastItsEdge() {
    showPanel(kRelay);
    QMdiSubWindow* frame = mm->iomPanel(kRelay)->frame();
    frame->move(area()->viewport()->width() + 200, area()->viewport()->height() + 200);
    QTRY_VERIFY(area()->horizontalScrollBar()->maximum() > 0);
    QVERIFY(area()->verticalScrollBar()->maximum() > 0);
  }

  void windowMenuCascadesAndTiles() {
    for (int port : {kDigital, kRelay, kUnknown}) showPanel(port);
    auto* menu = control<QMenu>(app->main.get(), "MnuWindow");
    QCOMPARE(menu->title(), QStringLiteral("&Window"));
    QCOMPARE(action("MnuWindowCascade")->text(), QStringLiteral("&Cascade"));
    QCOMPARE(action("MnuWindowTile")->text(), QStringLiteral("&Tile"));

    action("MnuWindowCascade")->trigger();
    QList<QMdiSubWindow*> shown = shownFrames(area());
    QSet<int> lefts, tops;
    for (QMdiSubWindow* frame : shown) {
      lefts.insert(frame->x());
      tops.insert(frame->y());
    }
    QCOMPARE(lefts.size(), shown.size());  // each one step further in
    QCOMPARE(tops.size(), shown.size());

    std::map<QMdiSubWindow*, QSize> sizes;
    for (QMdiSubWindow* frame : shown) sizes[frame] = frame->size();
    // Room for all of them side by side (the next test has too little).
    app->main->showNormal();
    app->main->resize(1900, 1200);
    QCoreApplication::processEvents();
    action("MnuWindowTile")->trigger();
    QVERIFY2(overlap(area()).isEmpty(), qPrintable(overlap(area())));
    // Tile keeps every panel at its size and inside the work area.
    const QRect room(QPoint(0, 0), area()->viewport()->size());
    for (QMdiSubWindow* frame : shown) {
      QCOMPARE(frame->size(), sizes[frame]);
      QVERIFY2(room.contains(frame->geometry()), qPrintable(frame->windowTitle()));
    }
  }

  // More panels than fit side by side: the rows that would leave the work
  // area stay at its edge, and every frame is whole and in reach.
  void tileKeepsEveryPanelInReach() {
    for (int port : {kDigital, kRelay, kUnknown}) showPanel(port);
    for (int c = 1; c <= 4; ++c) mm->TogComVisible(c);
    app->main->resize(640, 480);
    QCoreApplication::processEvents();
    action("MnuWindowTile")->trigger();
    const QRect room(QPoint(0, 0), area()->viewport()->size());
    for (QMdiSubWindow* frame : shownFrames(area())) {
      if (frame->width() > room.width() || frame->height() > room.height()) {
        QCOMPARE(frame->pos(), QPoint(0, 0));  // larger than the area: its top left in view
        continue;
      }
      QVERIFY2(room.contains(frame->geometry()), qPrintable(frame->windowTitle()));
    }
  }

  // The Window menu lists the open windows, the active one checked; an
  // entry brings its window to the front.
  void windowMenuListsTheOpenWindows() {
    showPanel(kDigital);
    showPanel(kRelay);
    auto* menu = control<QMenu>(app->main.get(), "MnuWindow");
    const auto entries = [menu] {
      QStringList texts;
      for (QAction* a : menu->actions())
        if (a->objectName().startsWith(QStringLiteral("MnuWindowItem"))) texts << a->text();
      return texts;
    };
    QMetaObject::invokeMethod(menu, "aboutToShow");
    const QStringList listed = entries();
    QCOMPARE(listed.size(), shownFrames(area()).size());
    QVERIFY2(listed.join(QLatin1Char('|')).contains(mm->iomPanel(kRelay)->caption()), qPrintable(listed.join('|')));
    QAction* relay = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().endsWith(mm->iomPanel(kDigital)->caption())) relay = a;
    QVERIFY(relay != nullptr);
    relay->trigger();
    QCOMPARE(area()->activeSubWindow(), mm->iomPanel(kDigital)->frame());
    QMetaObject::invokeMethod(menu, "aboutToShow");
    for (QAction* a : menu->actions()) {
      if (!a->objectName().startsWith(QStringLiteral("MnuWindowItem"))) continue;
      QCOMPARE(a->isChecked(), a->text().endsWith(mm->iomPanel(kDigital)->caption()));
    }
    // Made afresh, not appended again.
    QCOMPARE(entries().size(), listed.size());
  }

  void shortcutsOfTheFileMenu() {
    QCOMPARE(action("MnuFileNewMM")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QCOMPARE(action("MnuFileExit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(action("MnuFileFindMms")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QCOMPARE(action("MnuFileLogCsv")->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QCOMPARE(action("MnuViewPlot")->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    activate();
    auto answer = DialogAnswer::cancel();
    answer->arm();
    QTest::keyClick(app->main.get(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(answer->shown());
  }

  void scrollBarsFollowTheKeys_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");  // the label beside the bar
    QTest::newRow("scan period, End") << "ScrScanPeriod" << int(Qt::Key_End) << 4000 << "4000";
    QTest::newRow("scan period, Home") << "ScrScanPeriod" << int(Qt::Key_Home) << 1 << "1";
    QTest::newRow("scan period, Right") << "ScrScanPeriod" << int(Qt::Key_Right) << 101 << "101";
    QTest::newRow("scan period, Page Down") << "ScrScanPeriod" << int(Qt::Key_PageDown) << 200 << "200";
    QTest::newRow("scan period, Up") << "ScrScanPeriod" << int(Qt::Key_Up) << 99 << "99";
    QTest::newRow("network timeout, End") << "ScrNetworkTimeout" << int(Qt::Key_End) << 255 << "25.5";
    QTest::newRow("network timeout, Home") << "ScrNetworkTimeout" << int(Qt::Key_Home) << 0 << "disabled";
    QTest::newRow("network timeout, Left") << "ScrNetworkTimeout" << int(Qt::Key_Left) << 99 << "9.9";
  }
  void scrollBarsFollowTheKeys() {
    QFETCH(QString, bar);
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(QString, shown);
    const bool scan = bar == QLatin1String("ScrScanPeriod");
    auto* scroll = control<QScrollBar>(scan ? static_cast<QWidget*>(app->main.get()) : mm, bar);
    activate();
    QTest::mouseClick(scroll, Qt::LeftButton, {}, QPoint(scroll->width() / 2, scroll->height() / 2));
    QVERIFY(scroll->hasFocus());
    scroll->setValue(100);  // the design value of both
    QTest::keyClick(scroll, static_cast<Qt::Key>(key));
    QCOMPARE(scroll->value(), value);
    const char* label = scan ? "LblScanPeriod" : "LblNetworkTimeout";
    QCOMPARE(control<QLabel>(scan ? static_cast<QWidget*>(app->main.get()) : mm, QLatin1String(label))->text(), shown);
    if (!scan) QCOMPARE(int(rack->mm(0).watchdog()), value);
  }

  void panelFramesHaveTheButtonsOfTheirKind() {
    const Qt::WindowFlags minMax = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    for (int port : {kDigital, kRelay, kUnknown}) {
      IomPanel* panel = mm->iomPanel(port);
      QVERIFY(panel != nullptr);
      QMdiSubWindow* frame = panel->frame();
      QVERIFY2(!(frame->windowFlags() & minMax), qPrintable(panel->caption()));
      QVERIFY2(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint), qPrintable(panel->caption()));
      QCOMPARE(frame->minimumSize(), frame->maximumSize());
    }
    QVERIFY(qobject_cast<FrmUnknownIom*>(mm->iomPanel(kUnknown)) != nullptr);
    // The placeholder cannot be maximised over the work area either.
    showPanel(kUnknown);
    QMdiSubWindow* placeholder = mm->iomPanel(kUnknown)->frame();
    const QSize size = placeholder->size();
    placeholder->showMaximized();
    QCOMPARE(placeholder->size(), size);
  }

  void openMmDialogHasNoTitleBarButtons() {
    FrmNew7705 dialog(app->main.get(), QStringLiteral("10.10.10.3"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                       Qt::WindowSystemMenuHint)));
  }

  void everyWindowShowsTheApplicationIcon() {
    const QIcon icon = app->main->windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(32).isNull());
    QCOMPARE(QApplication::windowIcon().cacheKey(), icon.cacheKey());
    showPanel(kRelay);
    QCOMPARE(mm->iomPanel(kRelay)->frame()->windowIcon().cacheKey(), icon.cacheKey());
    QCOMPARE(mm->frame()->windowIcon().cacheKey(), icon.cacheKey());
    FrmNew7705 dialog(app->main.get(), QString());
    QCOMPARE(dialog.windowIcon().cacheKey(), icon.cacheKey());
  }

  void channelNumbersOf7723StandAboveTheirOptions() {
    showPanel(kDigital);
    IomPanel* panel = mm->iomPanel(kDigital);
    auto where = [panel](const QWidget* w) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); };
    const auto number = [&](int k) { return control<QLabel>(panel, indexed("LblPwmChan", k)); };
    const auto option = [&](int k) { return control<QRadioButton>(panel, indexed("OptPwmChan", k)); };
    for (int k = 0; k < 32; ++k) {
      QCOMPARE(number(k)->text(), QString::number(k));
      const QRect text = where(number(k));
      const QRect own = where(option(k));
      QVERIFY2(text.bottom() < own.top() + 2, qPrintable(QString::number(k)));
      QVERIFY2(text.width() >= number(k)->fontMetrics().horizontalAdvance(QString::number(k)), qPrintable(QString::number(k)));
      // A number of the second row and below sits clear of the option above it.
      if (k >= 8) {
        const QRect above = where(option(k - 8));
        const int textTop = text.top() + number(k)->contentsMargins().top();
        QVERIFY2(textTop - above.bottom() >= 4, qPrintable(QString::number(k)));
      }
    }
  }
};

QTEST_MAIN(WorkAreaTest)
#include "work_area_test.moc"
