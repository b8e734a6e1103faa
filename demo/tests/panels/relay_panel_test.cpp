// The relay panel (7785) against a simulated relay module: relay boxes on the
// wire, the demonstration stepped sweep by sweep, stopping and resuming it,
// and clearing the module's reset flag.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "panel_bench.h"
#include "panels/frm7785.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {
constexpr int kPort = 10;
constexpr std::uint8_t kSetOutputs = 0x02;
// The three phases in steps: 80 with one relay on at a time, 255 in which the byte counts from 0
// to 254, and 160 with the relays off or on together.
constexpr int kCycle = 80 + 255 + 160;
}  // namespace

class RelayPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Bench> bench;
  Frm7785* panel = nullptr;

  QCheckBox* relay(int i) { return control<QCheckBox>(panel, indexed("ChkRlyCmd", i)); }
  QPushButton* button(const char* name) { return control<QPushButton>(panel, QLatin1String(name)); }
  // The relay image fits in one byte, bit i for relay i.
  std::uint8_t relays() { return static_cast<std::uint8_t>(outputsOf(bench->device(), kPort)); }

  void clickDemo() { QTest::mouseClick(button("BtnDemo"), Qt::LeftButton); }
  // Calls the panel's sweep directly, so the number of steps is exact and does not depend on a
  // timer.
  void sweeps(int n) {
    for (int i = 0; i < n; ++i) panel->SweepAll();
  }

 private slots:
  // Runs before each data row, so each row starts with a new module and a stopped demonstration at
  // its first step.
  void init() {
    bench = std::make_unique<Bench>(std::vector{module(kPort, 7785)});
    QVERIFY(bench->ready());
    panel = bench->panel<Frm7785>(kPort);
    QVERIFY2(panel != nullptr, "the MM panel made no relay panel");
  }
  void cleanup() {
    panel = nullptr;
    bench.reset();
  }

  void looksAsDesigned() {
    QCOMPARE(panel->caption(), QStringLiteral("7785[0:%1]").arg(kPort));
    for (int i = 0; i < Frm7785::kRelays; ++i) {
      QCOMPARE(relay(i)->text(), QStringLiteral("CH%1").arg(i));
      QVERIFY(relay(i)->isEnabled());
      if (i > 0) QVERIFY(relay(i)->y() > relay(i - 1)->y());
    }
    QVERIFY(control<QLabel>(panel, "LblResetStatus")->text().isEmpty());
    QCOMPARE(button("BtnDemo")->text(), QStringLiteral("&Demo"));
    QCOMPARE(button("BtnReset")->text(), QStringLiteral("&Reset"));
    // Nothing is read back or sent by itself.
    bench->wire.clear();
    sweeps(3);
    QVERIFY(bench->wire.commands(kPort, kSetOutputs).empty());
  }

  void relayBoxesOnTheWire_data() {
    QTest::addColumn<std::vector<int>>("clicks");
    QTest::addColumn<Bytes>("lastCommand");
    QTest::newRow("CH0 and CH7") << std::vector{0, 7} << Bytes{kSetOutputs, 0x81};
    QTest::newRow("CH3") << std::vector{3} << Bytes{kSetOutputs, 0x08};
    // The third click unticks CH1: the images run 0x02, 0x06, 0x04, so the last command must have
    // dropped bit 1 and kept bit 2.
    QTest::newRow("CH1, CH2, CH1 off") << std::vector{1, 2, 1} << Bytes{kSetOutputs, 0x04};
  }
  void relayBoxesOnTheWire() {
    QFETCH(std::vector<int>, clicks);
    QFETCH(Bytes, lastCommand);
    bench->wire.clear();
    for (int i : clicks) click(relay(i));
    const std::vector<Bytes> sent = bench->wire.commands(kPort, kSetOutputs);
    QCOMPARE(sent.size(), clicks.size());
    QCOMPARE(sent.back(), lastCommand);
    // Checks the module as well as the log: the byte sent must be the one that took effect.
    QCOMPARE(relays(), lastCommand[1]);
  }

  void demonstrationCycle() {
    click(relay(2));
    clickDemo();
    QVERIFY(!button("BtnDemo")->isEnabled());
    for (int i = 0; i < Frm7785::kRelays; ++i) QVERIFY(!relay(i)->isEnabled());
    // The click itself sends nothing; every sweep makes one step.
    QCOMPARE(relays(), 0x04);

    // Nothing is stored for the click, so seen[0] is the result of the first sweep.
    std::vector<int> seen;
    for (int step = 0; step < 2 * kCycle; ++step) {
      panel->SweepAll();
      seen.push_back(relays());
    }
    // The samples sit on the phase borders: step 79 ends the tenth pass over eight relays, 80
    // starts the count at 0, 334 ends it at 254 (0xFE), 335 starts the last phase, and 495 is the
    // first step of the next cycle.
    const std::vector<std::pair<int, int>> expected{
        {0, 0x01},   {7, 0x80},   {8, 0x01},   {79, 0x80},  {80, 0x00},  {81, 0x01},
        {334, 0xFE}, {335, 0x00}, {342, 0x00}, {343, 0xFF}, {494, 0xFF}, {495, 0x01}};
    for (const auto& [step, byte] : expected)
      QVERIFY2(seen[static_cast<std::size_t>(step)] == byte,
               qPrintable(QStringLiteral("step %1: %2").arg(step).arg(seen[static_cast<std::size_t>(step)], 0, 16)));
    for (int k = 0; k < kCycle; ++k)
      QVERIFY2(seen[static_cast<std::size_t>(k)] == seen[static_cast<std::size_t>(k + kCycle)],
               qPrintable(QStringLiteral("step %1 differs one cycle later").arg(k)));
  }

  void resetStopsAndTheDemonstrationResumes_data() {
    resetRows();
  }
  void resetStopsAndTheDemonstrationResumes() {
    QFETCH(bool, networkReset);
    clickDemo();
    sweeps(80 + 20);  // into phase 1: the byte counts
    // The hundredth sweep makes step 99, and 99 - 80 = 19.
    QCOMPARE(relays(), 19);

    pressReset(*bench, panel, networkReset);
    QVERIFY(button("BtnDemo")->isEnabled());
    for (int i = 0; i < Frm7785::kRelays; ++i) {
      QVERIFY(relay(i)->isEnabled());
      QVERIFY(!relay(i)->isChecked());
    }
    // Stopped: sweeps send nothing, and the boxes drive the relays again.
    bench->wire.clear();
    sweeps(5);
    QVERIFY(bench->wire.commands(kPort, kSetOutputs).empty());
    // This click changes the relays between stop and restart, so the check for 20 below shows that
    // the demonstration continues from its own count and not from the module's outputs.
    click(relay(6));
    QCOMPARE(relays(), 0x40);

    clickDemo();
    panel->SweepAll();
    QCOMPARE(relays(), 20);
    // The count stands at 20, so 255 - 21 = 234 more sweeps bring it to 254, the last value of the
    // phase.
    sweeps(255 - 21);
    QCOMPARE(relays(), 254);
    panel->SweepAll();
    QCOMPARE(relays(), 0);  // phase 2 begins with all off
  }

  void resetStatusLabelClearsTheResetFlag() {
    // Two flags are set so that the test can tell clearing one from clearing both: the command's
    // argument 0x80 names the flag to clear, and 0x01 must survive.
    bench->device().setStatusFlags(kPort, 0x81);
    QTest::mouseClick(control<QLabel>(panel, "LblResetStatus"), Qt::LeftButton);
    QCOMPARE(bench->device().statusFlags(kPort), std::uint8_t{0x01});
    const std::vector<Bytes> clears = bench->wire.commands(kPort, 0xF2);
    QVERIFY(!clears.empty());
    QCOMPARE(clears.back(), (Bytes{0xF2, 0x80}));
  }
};

QTEST_MAIN(RelayPanelTest)
#include "relay_panel_test.moc"
