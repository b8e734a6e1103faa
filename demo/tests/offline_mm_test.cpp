// One of two MMs goes offline while the scan runs: the tick that meets its
// first time-out skips the rest of that MM, later ticks send it nothing but a
// probe now and then, its panel says it does not answer, and the other MM's
// panels go on updating. When it answers a probe, its scan resumes.
// The offline MM's time-outs are cut short and the probe interval passes on
// a clock the test moves, so silence costs milliseconds here.
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "gui_support.h"
#include "panels/iom_panel.h"
#include "quick_silence.h"

using namespace gui_test;

namespace {
constexpr int kRelayPort = 1;    // on MM 0, the one that goes offline
constexpr int kDigitalPort = 2;  // on MM 1, which keeps answering
constexpr int kResumeMs = MmLink::kTimeoutMs * 4;
constexpr int kArrivalMs = 2000;  // a datagram sent reaches the simulator's count
}  // namespace

class OfflineMmTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
  ManualClock clock;
  Frm7705* offline = nullptr;
  Frm7705* online = nullptr;

  QLabel* noAnswer(Frm7705* mm) { return control<QLabel>(mm, QStringLiteral("LblNoAnswer")); }
  bool saysNoAnswer(Frm7705* mm) { return !noAnswer(mm)->isHidden(); }
  QCheckBox* input(int channel) {
    return control<QCheckBox>(online->iomPanel(kDigitalPort), indexed("ChkDioIn", channel));
  }
  // Forces the online MM's digital inputs to one bit and ticks once.
  void tickWithInput(int channel) {
    rack->mm(1).setInputs(kDigitalPort, {static_cast<std::uint8_t>(1u << channel)});
    app->tick();
  }

 private slots:
  void init() {
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {module(kRelayPort, 7785)}), mmAt(1, {module(kDigitalPort, 7727)})});
    app = std::make_unique<App>(QuickSilence::table(), clock);
    offline = app->startOn(0);
    QVERIFY(offline != nullptr);
    auto second = DialogAnswer::type(loopback(1));
    app->newMM(*second);
    online = app->panel(1);
    QVERIFY(online != nullptr);
    app->tick();
    QVERIFY(online->iomPanel(kDigitalPort) != nullptr);
    QVERIFY(!saysNoAnswer(offline));
    rack->mm(0).setOffline(true);
    QuickSilence::setShort(offline->link().hbd(), true);
  }
  void cleanup() {
    QuickSilence::reset();
    offline = nullptr;
    app.reset();
    rack.reset();
  }

  void theOtherMmKeepsUpdating() {
    Traffic traffic(*rack->sim);
    tickWithInput(3);
    QVERIFY(saysNoAnswer(offline));
    QCOMPARE(noAnswer(offline)->text(), QStringLiteral("No answer"));
    QVERIFY(!saysNoAnswer(online));
    QVERIFY(input(3)->isChecked());
    // The silent MM's module panels are greyed and say why; the other MM's are not.
    IomPanel* relays = offline->iomPanel(kRelayPort);
    QVERIFY(relays->stale());
    QVERIFY(relays->graphicsEffect() != nullptr);
    QVERIFY2(relays->toolTip().contains(QStringLiteral("%1 does not answer").arg(loopback(0))),
             qPrintable(relays->toolTip()));
    QVERIFY(!online->iomPanel(kDigitalPort)->stale());
    QVERIFY(online->iomPanel(kDigitalPort)->graphicsEffect() == nullptr);
    // The registration's tries end at the first time-out: one datagram and its retry.
    QTRY_COMPARE_WITH_TIMEOUT(traffic.countTo(loopback(0)), 2, kArrivalMs);

    // Within the probe interval the silent MM gets nothing at all.
    traffic.clear();
    for (int channel : {5, 0, 7}) {
      tickWithInput(channel);
      QVERIFY(input(channel)->isChecked());
    }
    // Once it has passed, one probe, and no more while that is on its way.
    clock.advance(MmLink::kProbeInterval);
    for (int channel : {1, 4}) {
      tickWithInput(channel);
      QVERIFY(input(channel)->isChecked());
    }
    QTRY_COMPARE_WITH_TIMEOUT(traffic.countTo(loopback(0)), 1, kArrivalMs);
    QVERIFY(saysNoAnswer(offline));
    // cleanup() closes the window with this probe out: the exit takes it
    // back before the driver closes the session, or it would wait forever.
  }

  void aSilentMmsPanelSendsNothing() {
    app->tick();
    IomPanel* relays = offline->iomPanel(kRelayPort);
    QVERIFY(relays != nullptr);
    Traffic traffic(*rack->sim);
    QTest::mouseClick(control<QCheckBox>(relays, indexed("ChkRlyCmd", 0)), Qt::LeftButton);
    QTest::mouseClick(control<QLabel>(relays, "LblResetStatus"), Qt::LeftButton);  // clears the reset flag
    QTest::mouseClick(control<QLabel>(offline, indexed("LblIomPort", kRelayPort)), Qt::RightButton);  // clears the port's flags
    QCOMPARE(traffic.countTo(loopback(0)), 0);
  }

  void scanResumesWhenAProbeIsAnswered() {
    app->tick();
    QVERIFY(saysNoAnswer(offline));
    rack->mm(0).setOffline(false);
    QuickSilence::setShort(offline->link().hbd(), false);
    rack->mm(0).plug(kRelayPort + 1, 7785);
    // A tick after the interval starts a probe; the tick after its answer scans.
    QTRY_VERIFY2_WITH_TIMEOUT((clock.advance(MmLink::kProbeInterval), app->tick(), !saysNoAnswer(offline)),
                              "no probe was answered", kResumeMs);
    // The tick that found the answer ran the registration and swept: the
    // panels are fresh again.
    QVERIFY(offline->iomPanel(kRelayPort) != nullptr);
    QVERIFY(!offline->iomPanel(kRelayPort)->stale());
    QVERIFY(offline->iomPanel(kRelayPort + 1) != nullptr);
    tickWithInput(6);
    QVERIFY(input(6)->isChecked());
  }
};

QTEST_MAIN(OfflineMmTest)
#include "offline_mm_test.moc"
