// The counter panels against simulated counter modules: the 7762's
// applications and field lists as mode words on the wire, which lists each
// application shows, the gate time and the preloads as typed (with the texts
// that are not sent), the triggers, the scan's one transaction and its
// latched counts following a simulated shaft, the resets, and the 7768's
// panel.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <limits>
#include <string>

#include "panel_bench.h"
#include "panels/scan_values.h"
#include "panels/frm7762.h"
#include "panels/frm7768.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {

constexpr int kPort = 5;
constexpr int k7768Port = 6;
constexpr int kChannels = Frm7762::kChannels;
constexpr std::uint8_t kCommonControl = 0x0F;

// Opcodes of channel chan's commands.
std::uint8_t op(int chan, int function) { return static_cast<std::uint8_t>(chan * 16 + function); }
constexpr int kSetControlReg = 0, kSetMode = 1, kSetPreload0 = 3, kGetCountsAndTime = 6;

Bytes modeCommand(int chan, std::uint16_t sent) {
  return {op(chan, kSetMode), static_cast<std::uint8_t>(sent), static_cast<std::uint8_t>(sent >> 8)};
}

Bytes preloadCommand(int chan, int reg, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {op(chan, kSetPreload0 + reg), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The field lists of a channel, in the panel's rows.
const QStringList kFieldLists{"ComboClockMode",      "ComboCountEnableTrigger", "ComboCountDisableTrigger",
                              "ComboIndexSource",    "ComboIndexPolarity",      "ComboOutputMode",
                              "ComboOutputPolarity", "ComboPreloadMode",        "ComboPreloadTrigger",
                              "ComboLatchTrigger"};

// Channel 0 on a 600 rpm shaft of 1000 lines: 10000 counts a second in the encoder's Qx1.
q7700sim::ModuleConfig counterOnShaft() {
  q7700sim::ModuleConfig counter = module(kPort, 7762);
  counter.settings = {{"ch0_source", "shaft"}, {"ch0_rpm", "600"}, {"ch0_lines", "1000"}};
  return counter;
}

}  // namespace

class CounterPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Bench> bench;
  Frm7762* panel = nullptr;

  template <typename T>
  T* in(const char* name, int chan) {
    return control<T>(panel, indexed(name, chan));
  }
  template <typename T>
  T* in(const QString& name, int chan) {
    return in<T>(qPrintable(name), chan);
  }
  QComboBox* application(int chan) { return in<QComboBox>("ComboEnumMode", chan); }
  QLineEdit* gateTime() { return control<QLineEdit>(panel, "TxtGateTime"); }
  QComboBox* resolution() { return control<QComboBox>(panel, "ComboTimestampRes"); }
  QString latched(int chan) { return in<QLabel>("LblLatchedCounts", chan)->text(); }
  QString timestamp(int chan) { return in<QLabel>("LblTimestamp", chan)->text(); }

  std::int64_t reading(const std::string& name) { return std::stoll(bench->device().reading(kPort, name)); }
  std::int64_t reading(int chan, const std::string& name) { return reading("ch" + std::to_string(chan) + "_" + name); }
  // The module's latched count as the panel shows it, a signed 32-bit number.
  QString moduleLatched(int chan) { return QString::number(static_cast<std::int32_t>(reading(chan, "latched"))); }

  std::vector<Bytes> modesSent(int chan) { return bench->wire.commands(kPort, op(chan, kSetMode)); }
  QStringList shownLists(int chan) {
    QStringList shown;
    for (const QString& name : kFieldLists)
      if (in<QComboBox>(name, chan)->isVisibleTo(panel)) shown << name;
    return shown;
  }

  // A user's choice in a list: a click opens it, the arrow keys move to the
  // entry and Return takes it.
  void choose(QComboBox* combo, const QString& text) {
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(combo->objectName() + ": no entry " + text));
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    int row = list->currentIndex().row();
    for (; row < target; ++row) QTest::keyClick(list, Qt::Key_Down);
    for (; row > target; --row) QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(combo->currentText(), text);
  }
  // Typing into a box after selecting its whole text, as a user would.
  void typeInto(QLineEdit* box, const QString& keys) {
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, keys);
  }

 private slots:
  void init() {
    bench = std::make_unique<Bench>(std::vector{counterOnShaft(), module(k7768Port, 7768)});
    QVERIFY(bench->ready());
    panel = bench->panel<Frm7762>(kPort);
    QVERIFY2(panel != nullptr, "the MM panel made no counter panel");
    // Focus moves only within the active window.
    bench->app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bench->app.main.get()));
  }
  void cleanup() {
    panel = nullptr;
    bench.reset();
  }

  void looksAsDesignedAndLoadChoosesTheEncoder() {
    QCOMPARE(panel->caption(), QStringLiteral("7762[0:%1]").arg(kPort));
    QCOMPARE(gateTime()->text(), QStringLiteral("2"));
    QCOMPARE(resolution()->currentText(), QStringLiteral("1 usec"));
    QCOMPARE(resolution()->count(), 4);
    QCOMPARE(resolution()->itemText(3), QStringLiteral("1 msec"));
    const QStringList applications{"Encoder",     "Pulse gen", "Pwm gen", "Pulse meas",
                                   "Period meas", "Freq meas", "Custom"};
    for (int c = 0; c < kChannels; ++c) {
      QStringList texts;
      for (int i = 0; i < application(c)->count(); ++i) texts << application(c)->itemText(i);
      QCOMPARE(texts, applications);
      QCOMPARE(application(c)->currentText(), QStringLiteral("Encoder"));
      for (const QString& name : kFieldLists) QCOMPARE(in<QComboBox>(name, c)->currentIndex(), 0);
      QCOMPARE(in<QLineEdit>("TxtPreload0", c)->text(), QStringLiteral("0"));
      QCOMPARE(in<QLineEdit>("TxtPreload1", c)->text(), QStringLiteral("0"));
      QCOMPARE(in<QPushButton>("BtnPreloadTrig", c)->text(), QStringLiteral("Preload"));
      QCOMPARE(in<QPushButton>("BtnLatchTrig", c)->text(), QStringLiteral("Latch"));
      QCOMPARE(in<QCheckBox>("ChkAutoLatch", c)->text(), QStringLiteral("On Read"));
      QVERIFY(!in<QCheckBox>("ChkAutoLatch", c)->isChecked());
      // Loading sent the encoder's mode to every channel, once.
      QCOMPARE(modesSent(c), std::vector<Bytes>{modeCommand(c, 0x8000)});
      QCOMPARE(reading(c, "mode"), 0x8000);
    }
    QCOMPARE(control<QPushButton>(panel, "BtnReset")->text(), QStringLiteral("&Reset"));
    // A few lists word for word, with their value as position.
    QCOMPARE(in<QComboBox>("ComboClockMode", 0)->itemText(7), QStringLiteral("20MHz, gateA"));
    QCOMPARE(in<QComboBox>("ComboCountDisableTrigger", 1)->itemText(2), QStringLiteral("Zero counts"));
    QCOMPARE(in<QComboBox>("ComboOutputMode", 2)->itemText(3), QStringLiteral("Active at rollover"));
    QCOMPARE(in<QComboBox>("ComboPreloadMode", 3)->itemText(1), QStringLiteral("Both"));
    QCOMPARE(in<QComboBox>("ComboCountEnableTrigger", 0)->itemText(1), QStringLiteral("At X trailing edge"));
    // The resolution is not sent at load.
    QVERIFY(bench->wire.commands(kPort, kCommonControl).empty());
  }

  void applicationsSendTheirWordAndShowTheirLists_data() {
    QTest::addColumn<int>("chan");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("Pwm gen") << 0 << "Pwm gen" << 0xA872 << QStringList{"ComboOutputPolarity"};
    QTest::newRow("Pulse gen") << 1 << "Pulse gen" << 0xC078
                               << QStringList{"ComboIndexPolarity", "ComboOutputPolarity", "ComboPreloadTrigger"};
    QTest::newRow("Pulse meas") << 2 << "Pulse meas" << 0x8774 << QStringList{"ComboIndexPolarity"};
    QTest::newRow("Period meas") << 3 << "Period meas" << 0x8770 << QStringList{"ComboIndexPolarity"};
    QTest::newRow("Freq meas") << 0 << "Freq meas" << 0x9740 << QStringList{"ComboIndexSource"};
    QTest::newRow("Custom") << 1 << "Custom" << 0x8000 << kFieldLists;
  }
  void applicationsSendTheirWordAndShowTheirLists() {
    QFETCH(int, chan);
    QFETCH(QString, choice);
    QFETCH(int, sent);
    QFETCH(QStringList, shown);
    const QStringList encoderLists{"ComboClockMode", "ComboIndexPolarity", "ComboPreloadTrigger"};
    QCOMPARE(shownLists(chan), encoderLists);
    bench->wire.clear();
    choose(application(chan), choice);
    QCOMPARE(modesSent(chan), std::vector<Bytes>{modeCommand(chan, static_cast<std::uint16_t>(sent))});
    QCOMPARE(reading(chan, "mode"), sent);
    QCOMPARE(shownLists(chan), shown);
    // Row captions stay, and the other channels keep theirs.
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("FraMode"))->isVisible());
    for (int c = 0; c < kChannels; ++c) {
      if (c == chan) continue;
      QCOMPARE(shownLists(c), encoderLists);
      QVERIFY(modesSent(c).empty());
    }
  }

  void applicationsStartFromTheFieldsShown() {
    const int chan = 2;
    struct Step {
      const char* list;
      const char* text;
      std::uint16_t sent;
    };
    // X polarity is the encoder's own; each application keeps what it does not name.
    const Step steps[] = {
        {"ComboIndexPolarity", "Active lo", 0x9000},
        {"ComboEnumMode", "Pwm gen", 0xB872},
        {"ComboEnumMode", "Custom", 0xB872},
        {"ComboEnumMode", "Encoder", 0xB800},  // the 20 MHz clock is no encoder's: Qx1
        {"ComboEnumMode", "Pulse gen", 0xD878},
        {"ComboEnumMode", "Encoder", 0xD800},
    };
    for (const Step& step : steps) {
      bench->wire.clear();
      choose(in<QComboBox>(step.list, chan), QLatin1String(step.text));
      QVERIFY2(modesSent(chan) == std::vector<Bytes>{modeCommand(chan, step.sent)}, step.text);
    }
    QCOMPARE(in<QComboBox>("ComboOutputMode", chan)->currentText(), QStringLiteral("Active at zero"));
    QCOMPARE(in<QComboBox>("ComboClockMode", chan)->currentText(), QStringLiteral("Qx1, riseA"));
  }

  void fieldListsSendTheModeButPreloadUsageWaits() {
    const int chan = 3;
    choose(application(chan), "Custom");
    bench->wire.clear();
    choose(in<QComboBox>("ComboClockMode", chan), "Qx4");
    QCOMPARE(modesSent(chan), std::vector<Bytes>{modeCommand(chan, 0x8030)});
    choose(in<QComboBox>("ComboPreloadMode", chan), "Both");
    QCOMPARE(modesSent(chan).size(), std::size_t{1});
    choose(in<QComboBox>("ComboPreloadTrigger", chan), "Zero counts");
    QCOMPARE(modesSent(chan).back(), modeCommand(chan, 0x8832));
    // Choosing the entry already shown sends it again.
    choose(in<QComboBox>("ComboPreloadTrigger", chan), "Zero counts");
    QCOMPARE(modesSent(chan).size(), std::size_t{3});
    QCOMPARE(reading(chan, "mode"), 0x8832);
    QCOMPARE(application(chan)->currentText(), QStringLiteral("Custom"));
  }

  void gateTimeOnFocusLossAndWithTheResolution_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<Bytes>("sent");  // with "100 usec"; empty: nothing
    QTest::newRow("1000") << "1000"
                          << "1000" << false << Bytes{kCommonControl, 0xCE, 0x07};
    QTest::newRow("1") << "1"
                       << "2" << false << Bytes{kCommonControl, 0x02, 0x00};
    QTest::newRow("not a number") << "ten"
                                  << "2" << false << Bytes{kCommonControl, 0x02, 0x00};
    QTest::newRow("empty") << ""
                           << "2" << false << Bytes{kCommonControl, 0x02, 0x00};
    QTest::newRow("16383") << "16383"
                           << "16383" << false << Bytes{kCommonControl, 0xFA, 0x7F};
    QTest::newRow("16384") << "16384"
                           << "16384" << true << Bytes{};
    QTest::newRow("40000") << "40000"
                           << "32766" << true << Bytes{};
  }
  void gateTimeOnFocusLossAndWithTheResolution() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, rejected);
    QFETCH(Bytes, sent);
    bench->wire.clear();
    typeInto(gateTime(), typed);
    if (typed.isEmpty()) QTest::keyClick(gateTime(), Qt::Key_Delete);
    QVERIFY(gateTime()->hasFocus());
    // Moving on to another box keeps the text in range and sends nothing.
    QTest::mouseClick(in<QLineEdit>("TxtPreload0", 0), Qt::LeftButton);
    QVERIFY(!gateTime()->hasFocus());
    QCOMPARE(gateTime()->text(), kept);
    QCOMPARE(gateTime()->toolTip().contains(QLatin1String("16383")), rejected);
    QCOMPARE(colours::textColour(gateTime()) == colours::red, rejected);
    QVERIFY(bench->wire.commands(kPort, kCommonControl).empty());

    choose(resolution(), "100 usec");
    const std::vector<Bytes> common = bench->wire.commands(kPort, kCommonControl);
    if (sent.empty()) {
      QVERIFY(common.empty());
      QCOMPARE(reading("common_control"), 0);
    } else {
      QCOMPARE(common, std::vector<Bytes>{sent});
      QCOMPARE(reading("gate_ms"), kept.toInt() & ~1);
    }
  }

  // A power cycle puts the module back in mode 0: the panel sends the modes
  // and the resolution it shows again, and says so.
  void aPowerCycledModuleGetsTheModesShownBack() {
    choose(application(1), QStringLiteral("Pulse gen"));
    choose(resolution(), QStringLiteral("100 usec"));
    bench->app.tick();
    const std::int64_t mode = reading(1, "mode");
    const std::int64_t common = reading("common_control");
    QVERIFY(mode != 0);
    bench->device().powerCycle(std::chrono::milliseconds(0));
    QCOMPARE(reading(1, "mode"), 0);
    bench->app.tick();
    QCOMPARE(reading(1, "mode"), mode);
    QCOMPARE(reading("common_control"), common);
    QCOMPARE(application(1)->currentText(), QStringLiteral("Pulse gen"));
    QVERIFY(!panel->stale());
    QVERIFY2(bench->app.main->note().contains(QStringLiteral("was reset")), qPrintable(bench->app.main->note()));
  }

  // The timestamps' scan values carry the resolution chosen as their unit.
  void timestampUnitIsTheResolution() {
    for (const auto& [entry, unit] : {std::pair{"1 usec", "µs"}, std::pair{"100 usec", "100 µs"}, std::pair{"1 msec", "ms"}}) {
      choose(resolution(), QLatin1String(entry));
      bench->app.tick();
      const ScanValues* values = panel->scanValues();
      QVERIFY(values != nullptr && values->readThisTick());
      const int at = values->find(QStringLiteral("Timestamp 0"));
      QVERIFY(at >= 0);
      QCOMPARE(values->channels()[static_cast<std::size_t>(at)].unit, QString::fromUtf8(unit));
    }
  }

  void gateTimeClampsWhenTheResolutionTakesTheFocus() {
    typeInto(gateTime(), "1");
    QVERIFY(colours::textColour(gateTime()) == colours::red);
    bench->wire.clear();
    choose(resolution(), "1 msec");
    QCOMPARE(gateTime()->text(), QStringLiteral("2"));
    QCOMPARE(bench->wire.commands(kPort, kCommonControl), (std::vector<Bytes>{{kCommonControl, 0x03, 0x00}}));
  }

  void preloadsAsTyped_data() {
    QTest::addColumn<int>("chan");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<std::vector<int>>("sent");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("5000") << 1 << 0 << "5000" << std::vector{5, 50, 500, 5000} << false;
    QTest::newRow("-12") << 0 << 1 << "-12" << std::vector{-1, -12} << false;
    QTest::newRow("12a") << 2 << 0 << "12a" << std::vector{1, 12} << true;
    QTest::newRow("12a, backspace") << 2 << 0 << "12a\b" << std::vector{1, 12, 12} << false;
    QTest::newRow("emptied") << 3 << 1 << "7\b" << std::vector{7} << true;
    QTest::newRow("above 32 bits") << 3 << 0 << "2147483648"
                                   << std::vector{2, 21, 214, 2147, 21474, 214748, 2147483, 21474836, 214748364}
                                   << true;
    QTest::newRow("above 32 bits, backspace")
        << 3 << 0 << "2147483648\b"
        << std::vector{2, 21, 214, 2147, 21474, 214748, 2147483, 21474836, 214748364, 214748364} << false;
    QTest::newRow("lowest") << 0 << 0 << "-2147483648"
                            << std::vector{-2,         -21,
                                           -214,       -2147,
                                           -21474,     -214748,
                                           -2147483,   -21474836,
                                           -214748364, std::numeric_limits<std::int32_t>::min()}
                            << false;
  }
  void preloadsAsTyped() {
    QFETCH(int, chan);
    QFETCH(int, reg);
    QFETCH(QString, keys);
    QFETCH(std::vector<int>, sent);
    QFETCH(bool, rejected);
    auto* box = in<QLineEdit>(reg == 0 ? "TxtPreload0" : "TxtPreload1", chan);
    bench->wire.clear();
    typeInto(box, keys);
    std::vector<Bytes> expected;
    for (int value : sent) expected.push_back(preloadCommand(chan, reg, value));
    QCOMPARE(bench->wire.commands(kPort, op(chan, kSetPreload0 + reg)), expected);
    QCOMPARE(reading(chan, reg == 0 ? "preload0" : "preload1"), static_cast<std::uint32_t>(sent.back()));
    QCOMPARE(colours::textColour(box) == colours::red, rejected);
    QCOMPARE(box->toolTip().contains(QLatin1String("-2147483648 to 2147483647")), rejected);
  }

  void triggersPreloadAndLatchTheCount() {
    const int chan = 2;  // nothing wired: the count moves only by preloads
    typeInto(in<QLineEdit>("TxtPreload0", chan), "-3");
    bench->wire.clear();
    QTest::mouseClick(in<QPushButton>("BtnPreloadTrig", chan), Qt::LeftButton);
    QCOMPARE(bench->wire.commands(kPort, op(chan, kSetControlReg)),
             (std::vector<Bytes>{{op(chan, kSetControlReg), 0x01}}));
    QCOMPARE(static_cast<std::int32_t>(reading(chan, "count")), -3);
    bench->app.tick();
    QCOMPARE(latched(chan), QStringLiteral("0"));  // not latched yet
    QTest::mouseClick(in<QPushButton>("BtnLatchTrig", chan), Qt::LeftButton);
    QCOMPARE(bench->wire.commands(kPort, op(chan, kSetControlReg)).back(), (Bytes{op(chan, kSetControlReg), 0x02}));
    bench->app.tick();
    QCOMPARE(latched(chan), QStringLiteral("-3"));
    QCOMPARE(timestamp(chan), QString::number(reading(chan, "timestamp")));
  }

  void sweepIsOneTransactionWithLatchesBeforeTheirReads_data() {
    QTest::addColumn<std::vector<int>>("onRead");
    QTest::addColumn<Bytes>("commands");
    const std::uint8_t latch = 0x02;
    QTest::newRow("channel 1") << std::vector{1}
                               << Bytes{op(0, kGetCountsAndTime), op(1, kSetControlReg),    latch,
                                        op(1, kGetCountsAndTime), op(2, kGetCountsAndTime), op(3, kGetCountsAndTime)};
    QTest::newRow("none") << std::vector<int>{}
                          << Bytes{op(0, kGetCountsAndTime), op(1, kGetCountsAndTime), op(2, kGetCountsAndTime),
                                   op(3, kGetCountsAndTime)};
    QTest::newRow("channels 0 and 3") << std::vector{0, 3} << Bytes{op(0, kSetControlReg),
                                                                    latch,
                                                                    op(0, kGetCountsAndTime),
                                                                    op(1, kGetCountsAndTime),
                                                                    op(2, kGetCountsAndTime),
                                                                    op(3, kSetControlReg),
                                                                    latch,
                                                                    op(3, kGetCountsAndTime)};
  }
  void sweepIsOneTransactionWithLatchesBeforeTheirReads() {
    QFETCH(std::vector<int>, onRead);
    QFETCH(Bytes, commands);
    for (int c : onRead) click(in<QCheckBox>("ChkAutoLatch", c));
    bench->wire.clear();  // ticking sends nothing
    panel->SweepAll();
    QCOMPARE(bench->wire.transactions(kPort), std::vector<Bytes>{commands});
  }

  void onReadLatchedCountsFollowTheShaft() {
    // The encoder latches by software only: unticked, the shaft moves and the latch stays.
    QTRY_VERIFY(reading(0, "count") > 0);
    bench->app.tick();
    QCOMPARE(latched(0), QStringLiteral("0"));
    QCOMPARE(moduleLatched(0), QStringLiteral("0"));

    click(in<QCheckBox>("ChkAutoLatch", 0));
    std::int64_t previous = 0;
    for (int scan = 0; scan < 3; ++scan) {
      QTRY_VERIFY(reading(0, "count") > previous);  // the shaft has turned since the last scan
      bench->app.tick();
      QCOMPARE(latched(0), moduleLatched(0));
      QCOMPARE(timestamp(0), QString::number(reading(0, "timestamp")));
      QVERIFY2(latched(0).toLongLong() > previous, qPrintable(latched(0)));
      previous = latched(0).toLongLong();
    }
    // Channel 1 has nothing wired and no latch.
    QCOMPARE(latched(1), QStringLiteral("0"));
  }

  void failedSweepsShowZerosAndMarkThePortRed() {
    click(in<QCheckBox>("ChkAutoLatch", 0));
    QTRY_VERIFY(reading(0, "count") > 0);
    panel->SweepAll();
    QVERIFY(latched(0).toLongLong() > 0);
    QLabel* portLabel = control<QLabel>(bench->mm, indexed("LblIomPort", kPort));
    QCOMPARE(gui_test::background(portLabel), colours::black);
    // A module that reports an error still delivers its counts; the port turns red.
    bench->device().setStatusFlags(kPort, 0x40);
    panel->SweepAll();
    QCOMPARE(latched(0), moduleLatched(0));
    QCOMPARE(gui_test::background(portLabel), colours::red);
    // One that does not answer delivers nothing: zeros.
    bench->device().setSilent(kPort, true);
    panel->SweepAll();
    QCOMPARE(latched(0), QStringLiteral("0"));
    QCOMPARE(timestamp(0), QStringLiteral("0"));
  }

  void resetShowsTheModeTheModuleHas_data() { resetRows(); }
  void resetShowsTheModeTheModuleHas() {
    QFETCH(bool, networkReset);
    choose(application(0), "Pwm gen");
    choose(application(1), "Custom");
    choose(in<QComboBox>("ComboIndexPolarity", 2), "Active lo");
    click(in<QCheckBox>("ChkAutoLatch", 0));
    typeInto(gateTime(), "1000");
    choose(resolution(), "1 msec");
    QCOMPARE(reading("gate_ms"), 1000);

    bench->wire.clear();
    pressReset(*bench, panel, networkReset);
    for (int c = 0; c < kChannels; ++c) {
      QCOMPARE(application(c)->currentText(), QStringLiteral("Encoder"));
      QCOMPARE(shownLists(c), (QStringList{"ComboClockMode", "ComboIndexPolarity", "ComboPreloadTrigger"}));
      for (const QString& name : kFieldLists) QCOMPARE(in<QComboBox>(name, c)->currentIndex(), 0);
      QVERIFY(!in<QCheckBox>("ChkAutoLatch", c)->isChecked());
      // What the lists show is what the module has.
      QCOMPARE(reading(c, "mode") & 0x7FFF, 0);
    }
    // Only the channels whose application changed are sent the encoder.
    QCOMPARE(modesSent(0), std::vector<Bytes>{modeCommand(0, 0x8000)});
    QCOMPARE(modesSent(1), std::vector<Bytes>{modeCommand(1, 0x8000)});
    QVERIFY(modesSent(2).empty());
    QCOMPARE(gateTime()->text(), QStringLiteral("2"));
    QCOMPARE(resolution()->currentText(), QStringLiteral("1 usec"));
    QVERIFY(bench->wire.commands(kPort, kCommonControl).empty());
  }

  void helpersNothingCallsReachTheModule() {
    bench->wire.clear();
    QCOMPARE(panel->AddAct7762_SetPreload(1, 1, 258), 0u);
    QCOMPARE(bench->wire.commands(kPort, op(1, 4)), (std::vector<Bytes>{{op(1, 4), 0x02, 0x01, 0x00, 0x00}}));
    QCOMPARE(reading(1, "preload1"), 258);

    QTest::mouseClick(in<QPushButton>("BtnLatchTrig", 3), Qt::LeftButton);
    std::uint16_t status = 0;
    QCOMPARE(panel->AddAct7762_GetStatus(3, status), 0u);
    QCOMPARE(status & 0x11, 0x11);  // counting, and latched since the last read
    QCOMPARE(panel->AddAct7762_GetStatus(3, status), 0u);
    QCOMPARE(status & 0x11, 0x01);
  }

  void motorControllerPanelNamesTheModule() {
    auto* motor = bench->panel<Frm7768>(k7768Port);
    QVERIFY2(motor != nullptr, "the MM panel made no 7768 panel");
    QCOMPARE(motor->caption(), QStringLiteral("7768[0:%1]").arg(k7768Port));
    auto* label = control<QLabel>(motor, "Label1");
    QCOMPARE(label->text(), QStringLiteral("Model 7768 Motor Controller"));
    QVERIFY(label->font().bold());
    QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(motor->findChildren<QWidget*>().size() == 1);  // the label alone
    QVERIFY(motor->BtnReset() == nullptr);
    // Its scan and its part of a network reset send nothing to the module.
    bench->wire.clear();
    bench->app.tick();
    pressReset(*bench, motor, true);
    bench->app.tick();
    for (int opcode = 0x00; opcode <= 0x15; ++opcode)
      QVERIFY2(bench->wire.commands(k7768Port, static_cast<std::uint8_t>(opcode)).empty(),
               qPrintable(QString::number(opcode, 16)));
    QCOMPARE(bench->mm->iomPanel(k7768Port), motor);
  }
};

QTEST_MAIN(CounterPanelTest)
#include "counter_panel_test.moc"
