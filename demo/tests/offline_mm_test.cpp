// One of two MMs goes offline while the scan runs: the tick that meets its
// first time-out skips the rest of that MM, later ticks send it nothing but a
// probe now and then, its panel says it does not answer, and the other MM's
// panels go on updating. When it answers a probe, its scan resumes.
// Slow: the first time-out and the probe interval are real time.
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <chrono>

#include "gui_support.h"
#include "panels/iom_panel.h"

using namespace gui_test;

namespace {
constexpr int kRelayPort = 1;    // on MM 0, the one that goes offline
constexpr int kDigitalPort = 2;  // on MM 1, which keeps answering
constexpr auto kResumeBound = MmLink::kProbeInterval * 4;
}  // namespace

class OfflineMmTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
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
    app = std::make_unique<App>();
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
  }
  void cleanup() {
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
    QCOMPARE(traffic.countTo(loopback(0)), 2);

    for (int channel : {5, 0, 7}) {
      traffic.clear();
      tickWithInput(channel);
      QVERIFY(input(channel)->isChecked());
      QVERIFY2(traffic.countTo(loopback(0)) <= 1, "a silent MM gets no more than a probe per tick");
    }
    QVERIFY(saysNoAnswer(offline));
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
    rack->mm(0).plug(kRelayPort + 1, 7785);
    const auto deadline = std::chrono::steady_clock::now() + kResumeBound;
    while (saysNoAnswer(offline) && std::chrono::steady_clock::now() < deadline) {
      app->tick();
      QTest::qWait(50);
    }
    QVERIFY2(!saysNoAnswer(offline), "no probe was answered");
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
