// The window answers input while the scan waits for a slow or silent MM:
// a key press posted as a tick begins is handled inside that tick, and the
// other MM is still swept in it. The figures (input latency per answer
// delay, with the blocking wait of old and the waiting that handles
// events) are printed, never compared with a bound. Slow: real time-outs.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <cstdio>

#include "gui_support.h"
#include "panels/iom_panel.h"

using namespace gui_test;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kRelay = 1;    // on MM 0, the slow one
constexpr int kDigital = 2;  // on MM 1
}  // namespace

class ResponsivenessTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;

  QScrollBar* scanPeriod() { return control<QScrollBar>(app->main.get(), QStringLiteral("ScrScanPeriod")); }

  // Posts a Left key to the scan-period bar, runs one tick and tells how
  // long the key waited and whether it was handled before the tick ended.
  struct Input {
    double latencyMs = -1;
    bool insideTick = false;
  };
  Input keyDuringTick() {
    Input input;
    bool ticking = true;
    const auto posted = Clock::now();
    const QMetaObject::Connection seen = connect(scanPeriod(), &QScrollBar::valueChanged, this, [&] {
      input.latencyMs = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
      input.insideTick = ticking;
    });
    QCoreApplication::postEvent(scanPeriod(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier));
    app->tick();
    ticking = false;
    QCoreApplication::processEvents();
    disconnect(seen);
    scanPeriod()->setValue(scanPeriod()->maximum());
    return input;
  }

  // Runs the event loop until mm's sweep has ended; false when it has not
  // within a bound far beyond any answer time.
  static bool sweepEnds(Frm7705* mm) {
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (mm->sweepRunning() && Clock::now() < give_up)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !mm->sweepRunning();
  }

 private slots:
  void init() {
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {module(kRelay, 7785)}), mmAt(1, {module(kDigital, 7727)})});
    app = std::make_unique<App>();
    QVERIFY(app->startOn(0) != nullptr);
    auto second = DialogAnswer::type(loopback(1));
    app->newMM(*second);
    QVERIFY(app->panel(1) != nullptr);
    app->tick();
    QVERIFY(app->panel(1)->iomPanel(kDigital) != nullptr);
  }
  void cleanup() {
    MmLink::setResponsiveWaits(true);
    app.reset();
    rack.reset();
  }

  // Nothing ever answers the silent MM: the key is handled during the wait
  // for it, and the other MM's inputs are read in the same tick.
  void aSilentMmLeavesTheWindowAnswering() {
    rack->mm(0).setOffline(true);
    rack->mm(1).setInputs(kDigital, {0x08});
    const Input input = keyDuringTick();
    QVERIFY2(input.insideTick, "the key waited for the tick to end");
    QCOMPARE(control<QLabel>(app->main.get(), QStringLiteral("LblScanPeriod"))->text(), QString::number(scanPeriod()->maximum()));
    QVERIFY(app->panel(0)->link().silent());
    QVERIFY(control<QCheckBox>(app->panel(1)->iomPanel(kDigital), indexed("ChkDioIn", 3))->isChecked());
  }

  // While one sweep of the slow MM waits for its answer, the other MM is
  // swept again and again, each sweep showing what its inputs are now; the
  // slow MM's sweep is not started twice and ends with its answer.
  void aSlowMmHoldsUpOnlyItsOwnSweep() {
    q7700sim::Faults slow;
    slow.delay = std::chrono::milliseconds(700);  // below the application's time-out
    rack->mm(0).setFaults(slow);
    Frm7705* slowMm = app->panel(0);
    Frm7705* fastMm = app->panel(1);
    app->main->StartScanRound();
    QVERIFY(slowMm->sweepRunning());
    const std::uint64_t slowTicks = slowMm->link().scanTicks();
    constexpr int kFastSweeps = 3;
    int fastSweeps = 0;
    for (; fastSweeps < kFastSweeps && slowMm->sweepRunning(); ++fastSweeps) {
      const int channel = fastSweeps;
      rack->mm(1).setInputs(kDigital, {static_cast<std::uint8_t>(1u << channel)});
      app->main->StartScanRound();
      QVERIFY(sweepEnds(fastMm));
      QVERIFY(control<QCheckBox>(fastMm->iomPanel(kDigital), indexed("ChkDioIn", channel))->isChecked());
    }
    QCOMPARE(fastSweeps, kFastSweeps);
    QVERIFY2(slowMm->sweepRunning(), "the slow MM's answer came before the other MM's sweeps");
    QCOMPARE(slowMm->link().scanTicks(), slowTicks);  // no second sweep of the slow MM
    QVERIFY(sweepEnds(slowMm));
    QVERIFY(!slowMm->link().silent());
  }

  // A module reset pressed while a transaction of that MM waits for its
  // answer needs the MM to itself: it is refused, and the status bar says so.
  void aResetOnABusyMmIsRefusedVisibly() {
    rack->mm(0).setOffline(true);
    IomPanel* relays = app->panel(0)->iomPanel(kRelay);
    QVERIFY(relays != nullptr && relays->BtnReset() != nullptr);
    QPushButton* reset = relays->BtnReset();
    QTimer::singleShot(0, reset, [reset] { reset->click(); });
    QCOMPARE(app->panel(0)->link().GetVersion(Q77_MM_PORT), std::int16_t{0});  // waits out its time-out
    QVERIFY2(app->main->note().contains(QStringLiteral("busy")), qPrintable(app->main->note()));
    QVERIFY2(app->main->note().contains(loopback(0)), qPrintable(app->main->note()));
  }

  // "Open MM" on an address where nothing answers shows its progress with a
  // Cancel; cancelled, it adds nothing and shows no error once the driver's
  // call is back.
  void openMmShowsProgressAndCancels() {
    QProgressDialog* shown = nullptr;
    connect(app->main.get(), &FrmMain::openProgressShown, this, [&](QProgressDialog* progress) {
      shown = progress;
      // The user presses its Cancel while the probe waits.
      QTimer::singleShot(0, progress, [progress] {
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel != nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
      });
    });
    app->messages();
    app->main->OpenMMAt(loopback(5));
    QVERIFY(shown != nullptr);
    QCOMPARE(app->main->mmCount(), 2);
    const QList<MessageBox::Shown> shown2 = app->messages();
    QVERIFY2(shown2.isEmpty(), qPrintable(shown2.isEmpty() ? QString() : shown2.front().text));
    QVERIFY(app->panel(2) == nullptr);
  }

  // The table of figures: input latency at each answer delay of MM 0.
  void latencyFigures() {
    std::printf("\n%-24s %14s %14s\n", "MM 0 answers after", "blocking (ms)", "responsive (ms)");
    for (const int delay : {0, 100, 300, 1000, -1}) {
      double figures[2] = {};
      for (const bool responsive : {false, true}) {
        MmLink::setResponsiveWaits(responsive);
        // Answering at once and not silent, then as slow as the row says.
        rack->mm(0).setFaults({});
        rack->mm(0).setOffline(false);
        QVERIFY(app->panel(0)->link().ResetNetwork());
        q7700sim::Faults faults;
        faults.delay = std::chrono::milliseconds(delay < 0 ? 0 : delay);
        rack->mm(0).setFaults(faults);
        rack->mm(0).setOffline(delay < 0);
        const Input input = keyDuringTick();
        QVERIFY(input.latencyMs >= 0);
        figures[responsive ? 1 : 0] = input.latencyMs;
        if (responsive && delay != 0) QVERIFY2(input.insideTick, qPrintable(QString::number(delay)));
      }
      const QString label = delay < 0 ? QStringLiteral("never (silent)") : QStringLiteral("%1 ms").arg(delay);
      std::printf("%-24s %14.1f %14.1f\n", qPrintable(label), figures[0], figures[1]);
    }
    std::fflush(stdout);
  }
};

QTEST_MAIN(ResponsivenessTest)
#include "responsiveness_test.moc"
