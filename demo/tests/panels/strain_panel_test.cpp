// The strain-gauge panel (7746) against a simulated module: the oversampling
// and excitation lists on the wire, the calibrations restored (or defaults
// saved) at load, the scan's figures from given sample numbers on a stepped
// clock, and zero and span at a simulated load on a rushed clock, with the
// wait cursor and the guarded button while a registration samples.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "panel_bench.h"
#include "panels/frm7746.h"
#include "quick_silence.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {

constexpr int kPort = 4;
constexpr std::uint8_t kSetMode = 0x00;
constexpr std::uint8_t kSetVoltages = 0x02;
constexpr std::uint8_t kEepromWrite = 0x0E;
constexpr int kRecordBytes = 17;
const QString kWarningText = QStringLiteral("Cannot restore calibrations, defaults applied");

using Settings = std::map<std::string, std::string>;
}  // namespace
Q_DECLARE_METATYPE(Settings)
namespace {

// The module's calibration record of one channel: offset and scale as
// little-endian doubles, then the 8-bit sum of those 16 bytes.
Bytes record(double offset, double scale) {
  Bytes bytes(kRecordBytes);
  std::memcpy(bytes.data(), &offset, 8);
  std::memcpy(bytes.data() + 8, &scale, 8);
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) sum = static_cast<std::uint8_t>(sum + bytes[static_cast<std::size_t>(i)]);
  bytes[16] = sum;
  return bytes;
}

double offsetOf(int channel) { return 0.001 * (channel + 1); }
double scaleOf(int channel) { return 1.0 + 0.01 * (channel + 1); }

// Settings that store channel's record in the EEPROM (rack settings, or
// MainModule::configure while it runs).
void storeRecord(Settings& settings, int channel, const Bytes& bytes) {
  for (int i = 0; i < kRecordBytes; ++i)
    settings["eeprom_" + std::to_string(channel * kRecordBytes + i)] =
        std::to_string(bytes[static_cast<std::size_t>(i)]);
}

// Every channel's record stored, with offsetOf and scaleOf the channel.
Settings storedRecords() {
  Settings settings;
  for (int c = 0; c < Frm7746::kChannels; ++c) storeRecord(settings, c, record(offsetOf(c), scaleOf(c)));
  return settings;
}

// The simulator's conversion clock: conversion k of a channel at 6.875 Hz
// ends k * 512 / 3520 s after its mode was set, at 880 Hz k / 880 s.
constexpr std::chrono::nanoseconds periods(double n, double hz) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(n * 1e9 / hz));
}
constexpr double kSlowest = 6.875;

// The steady clock until rushed; from then on every look at it is a further
// conversion period at the slowest rate on, so a registration's samples
// come as fast as the driver polls for them.
class RushedTime : public q7700sim::TimeSource {
 public:
  std::chrono::nanoseconds now() const override {
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    const std::int64_t ahead = rushed_ ? ahead_ += kStep.count() : ahead_.load();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(real) + std::chrono::nanoseconds(ahead);
  }
  void rush() { rushed_ = true; }

 private:
  static constexpr std::chrono::nanoseconds kStep = periods(1, kSlowest);
  mutable std::atomic<std::int64_t> ahead_{0};
  std::atomic<bool> rushed_{false};
};

}  // namespace

class StrainPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Bench> bench;
  Frm7746* panel = nullptr;

  void open(Settings settings, std::shared_ptr<q7700sim::TimeSource> time = q7700sim::systemTime()) {
    q7700sim::ModuleConfig m = module(kPort, 7746);
    m.settings = std::move(settings);
    bench = std::make_unique<Bench>(std::vector{m}, std::move(time));
    QVERIFY(bench->ready());
    panel = bench->panel<Frm7746>(kPort);
    QVERIFY2(panel != nullptr, "the MM panel made no strain-gauge panel");
  }

  QLineEdit* box(const char* name, int channel) { return control<QLineEdit>(panel, indexed(name, channel)); }
  QComboBox* list(const char* name, int channel) { return control<QComboBox>(panel, indexed(name, channel)); }
  QPushButton* button(const char* name, int channel) { return control<QPushButton>(panel, indexed(name, channel)); }
  QString lost() { return control<QLineEdit>(panel, "txtLostSamples")->text(); }
  std::string reading(const std::string& name) { return bench->device().reading(kPort, name); }
  QStringList texts(int channel) {
    return {box("txtActual", channel)->text(), box("txtAverage", channel)->text(),
            box("txtVariation", channel)->text(), box("txtSample", channel)->text()};
  }

  // A user's pick from a drop-down list: open it, move there with the arrow
  // keys, press Enter.
  void choose(QComboBox* combo, const QString& text) {
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const int from = combo->currentIndex();
    const Qt::Key key = target > from ? Qt::Key_Down : Qt::Key_Up;
    for (int i = 0; i < std::abs(target - from); ++i) QTest::keyClick(view, key);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(combo->currentText(), text);
  }

  // The driver's calibration of channel: offset and scale.
  std::pair<double, double> calibration(std::uint8_t channel) {
    const DriverApi& api = bench->app.driver.api();
    const int hbd = bench->mm->link().hbd();
    return {api.M7746_GetOffset(hbd, kPort, channel), api.M7746_GetScale(hbd, kPort, channel)};
  }
  Bytes storedIn(int channel) {
    Bytes bytes;
    for (int i = 0; i < kRecordBytes; ++i)
      bytes.push_back(static_cast<std::uint8_t>(
          std::stoi(reading("eeprom_" + std::to_string(channel * kRecordBytes + i)), nullptr, 16)));
    return bytes;
  }
  void clickCalibration(const char* name) {
    QTest::mouseClick(control<QPushButton>(panel, QLatin1String(name)), Qt::LeftButton);
  }

  // The noise figure of channel 0 after three pairs on a stepped clock, with
  // every channel's record of scale stored and, when restore, the Restore
  // button pressed before.
  QString noiseWithStoredScale(double scale, bool restore) {
    Settings settings{{"ch0_load", "50"}};
    for (int c = 0; c < Frm7746::kChannels; ++c) storeRecord(settings, c, record(0.0, scale));
    auto clock = std::make_shared<q7700sim::ManualTime>();
    open(settings, clock);
    if (panel == nullptr) return {};
    if (restore) clickCalibration("btnCalRestore");
    for (double at : {1.5, 2.0, 2.0}) {
      clock->advance(periods(at, kSlowest));
      panel->SweepAll();
    }
    return box("txtVariation", 0)->text();
  }

  std::vector<Bytes> modesSentTo(int channel) {
    std::vector<Bytes> found;
    for (const Bytes& command : bench->wire.commands(kPort, kSetMode))
      if (command.size() == 6 && command[1] == channel) found.push_back(command);
    return found;
  }

 private slots:
  void cleanup() {
    gui_test::QuickSilence::reset();
    panel = nullptr;
    bench.reset();
  }

  void looksAsDesignedAndLoadSendsItsChoices() {
    open({});
    QCOMPARE(panel->caption(), QStringLiteral("7746[0:%1]").arg(kPort));
    const QStringList rates{"3.52kHz", "1.76kHz", "880Hz",   "440Hz",   "220Hz",
                            "110Hz",   "55Hz",    "27.5Hz", "13.75Hz", "6.875Hz"};
    const QStringList excitations{"1.25V", "2V", "3V", "5V"};
    for (int c = 0; c < Frm7746::kChannels; ++c) {
      for (const char* name : {"txtActual", "txtAverage", "txtVariation", "txtSample"}) {
        QVERIFY(box(name, c)->isReadOnly());
        QVERIFY(box(name, c)->text().isEmpty());
      }
      const std::array<std::array<const char*, 3>, 3> steps{
          {{"btnZero", ">0<", "Zero"}, {"btnScale", ">S<", "Scale"}, {"btnTare", ">T<", "Tare"}}};
      for (const auto& [name, caption, hint] : steps) {
        QCOMPARE(button(name, c)->text(), QLatin1String(caption));
        QCOMPARE(button(name, c)->toolTip(), QLatin1String(hint));
      }
      QStringList items;
      for (int i = 0; i < list("cmbMode", c)->count(); ++i) items << list("cmbMode", c)->itemText(i);
      QCOMPARE(items, rates);
      QCOMPARE(list("cmbMode", c)->currentText(), QStringLiteral("6.875Hz"));
      items.clear();
      for (int i = 0; i < list("cmbVoltage", c)->count(); ++i) items << list("cmbVoltage", c)->itemText(i);
      QCOMPARE(items, excitations);
      QCOMPARE(list("cmbVoltage", c)->currentText(), QStringLiteral("3V"));
      if (c > 0) QVERIFY(box("txtActual", c)->y() > box("txtActual", c - 1)->y());
      // Load sent the channel's mode with the flag bit.
      const std::vector<Bytes> modes = modesSentTo(c);
      QCOMPARE(modes.size(), std::size_t{1});
      QCOMPARE(modes.back(), (Bytes{kSetMode, static_cast<std::uint8_t>(c), 0x00, 0x00, 0xF8, 0xA0}));
    }
    // Each channel's excitation pick sent the byte.
    QCOMPARE(bench->wire.commands(kPort, kSetVoltages), std::vector<Bytes>(4, Bytes{kSetVoltages, 0xAA}));
    QCOMPARE(lost(), QStringLiteral("0"));
    QCOMPARE(control<QPushButton>(panel, "btnCalSave")->text(), QStringLiteral("Save"));
    QCOMPARE(control<QPushButton>(panel, "btnCalRestore")->text(), QStringLiteral("Restore"));
    QCOMPARE(control<QPushButton>(panel, "btnCalDefault")->text(), QStringLiteral("Set Default"));
    QCOMPARE(control<QPushButton>(panel, "BtnReset")->text(), QStringLiteral("&Reset"));
  }

  void oversamplingPickSendsItsModeWord_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Bytes>("command");
    QTest::addColumn<QString>("rate");
    // The table's word with 0x80000 set, low byte first.
    QTest::newRow("880Hz on channel 1") << 1 << "880Hz" << Bytes{kSetMode, 1, 0x00, 0x00, 0x38, 0xA0} << "880";
    QTest::newRow("3.52kHz on channel 0") << 0 << "3.52kHz" << Bytes{kSetMode, 0, 0x00, 0x00, 0x18, 0xA0} << "3520";
    QTest::newRow("13.75Hz on channel 3") << 3 << "13.75Hz" << Bytes{kSetMode, 3, 0x00, 0x00, 0x98, 0xA0} << "13.75";
  }
  void oversamplingPickSendsItsModeWord() {
    QFETCH(int, channel);
    QFETCH(QString, entry);
    QFETCH(Bytes, command);
    QFETCH(QString, rate);
    open({});
    bench->wire.clear();
    choose(list("cmbMode", channel), entry);
    QCOMPARE(modesSentTo(channel), std::vector<Bytes>{command});
    QCOMPARE(QString::fromStdString(reading("ch" + std::to_string(channel) + "_rate")), rate);
  }

  void excitationPicksSendTheByte_data() {
    QTest::addColumn<std::vector<int>>("picks");  // channel, entry index, ...
    QTest::addColumn<std::uint8_t>("sent");
    QTest::newRow("5V on channel 2") << std::vector{2, 3} << std::uint8_t{0xBA};
    QTest::newRow("1.25V on channel 0") << std::vector{0, 0} << std::uint8_t{0xA8};
    QTest::newRow("2V on channel 3, then 5V on channel 1") << std::vector{3, 1, 1, 3} << std::uint8_t{0x6E};
    QTest::newRow("5V on channel 2, back to 3V") << std::vector{2, 3, 2, 2} << std::uint8_t{0xAA};
  }
  void excitationPicksSendTheByte() {
    QFETCH(std::vector<int>, picks);
    QFETCH(std::uint8_t, sent);
    open({});
    bench->wire.clear();
    const QStringList entries{"1.25V", "2V", "3V", "5V"};
    for (std::size_t i = 0; i < picks.size(); i += 2)
      choose(list("cmbVoltage", picks[i]), entries[picks[i + 1]]);
    const std::vector<Bytes> commands = bench->wire.commands(kPort, kSetVoltages);
    QCOMPARE(commands.size(), picks.size() / 2);
    QCOMPARE(commands.empty() ? Bytes{} : commands.back(), (Bytes{kSetVoltages, sent}));
    const std::array<const char*, 4> volts{"1.25", "2", "3", "5"};
    for (int c = 0; c < Frm7746::kChannels; ++c)
      QCOMPARE(reading("ch" + std::to_string(c) + "_excitation"), std::string(volts[(sent >> (2 * c)) & 3]));
  }

  void loadRestoresTheCalibrationsOrSavesDefaults_data() {
    QTest::addColumn<Settings>("eeprom");
    QTest::addColumn<std::vector<int>>("bad");  // the channels whose record is bad
    QTest::addColumn<QString>("named");          // how the warning names them
    QTest::newRow("blank EEPROM") << Settings{} << std::vector<int>{0, 1, 2, 3} << QStringLiteral("channels 0, 1, 2, 3");
    QTest::newRow("four stored records") << storedRecords() << std::vector<int>{} << QString();
    Settings spoiled = storedRecords();
    spoiled["eeprom_" + std::to_string(2 * kRecordBytes + 16)] = "0";
    QTest::newRow("channel 2's checksum spoiled") << spoiled << std::vector<int>{2} << QStringLiteral("channel 2");
  }
  void loadRestoresTheCalibrationsOrSavesDefaults() {
    QFETCH(Settings, eeprom);
    QFETCH(std::vector<int>, bad);
    QFETCH(QString, named);
    open(eeprom);
    // The warning names the MM and port, and the channels that got defaults.
    const QList<MessageBox::Shown> warned{
        {QStringLiteral("Warning"), kWarningText + QStringLiteral("\r\nMM %1 port %2: %3.")
                                                       .arg(bench->mm->address())
                                                       .arg(kPort)
                                                       .arg(named)}};
    QCOMPARE(bench->app.messages(), bad.empty() ? QList<MessageBox::Shown>{} : warned);

    const std::vector<Bytes> writes = bench->wire.commands(kPort, kEepromWrite);
    QCOMPARE(writes.size(), bad.size() * kRecordBytes);
    for (std::uint8_t c = 0; c < Frm7746::kChannels; ++c) {
      // Only a channel whose record is bad runs on the defaults and keeps
      // them; the good records of the others are neither replaced nor lost.
      const bool failed = std::find(bad.begin(), bad.end(), c) != bad.end();
      const double offset = failed ? 0.0 : offsetOf(c);
      const double scale = failed ? 1.0 : scaleOf(c);
      QCOMPARE(calibration(c), std::make_pair(offset, scale));
      QCOMPARE(storedIn(c), record(offset, scale));
    }
  }

  // Restore after the module's reset goes through every channel and says
  // which record it could not take, and why.
  void restoreNamesEveryChannelItCouldNotTake() {
    open(storedRecords());
    QVERIFY(bench->app.messages().isEmpty());
    bench->device().configure(kPort, "eeprom_" + std::to_string(1 * kRecordBytes + 16), "0");
    bench->device().configure(kPort, "eeprom_" + std::to_string(3 * kRecordBytes + 16), "0");
    QTest::mouseClick(control<QPushButton>(panel, "BtnReset"), Qt::LeftButton);
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Restore"));
    const QStringList lines = shown[0].text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].contains(QStringLiteral("MM %1 port %2").arg(bench->mm->address()).arg(kPort)), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("channel 1: 0x8")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("channel 3: 0x8")), qPrintable(lines[2]));
    // Channels 0 and 2 took their records; 1 and 3 run on the defaults the
    // registration after the reset gave them.
    for (std::uint8_t c = 0; c < Frm7746::kChannels; ++c)
      QCOMPARE(calibration(c), c % 2 == 0 ? std::make_pair(offsetOf(c), scaleOf(c)) : std::make_pair(0.0, 1.0));
  }

  // The module answers nothing to EEPROM reads while the panel loads: the
  // calibrations it keeps are not overwritten.
  void loadKeepsTheStoredCalibrationsWhenTheEepromCannotBeRead() {
    bench = std::make_unique<Bench>(std::vector<q7700sim::ModuleConfig>{});
    QVERIFY(bench->ready());
    bench->device().plug(kPort, 7746);
    for (const auto& [key, value] : storedRecords()) bench->device().configure(kPort, key, value);
    constexpr std::uint8_t kEepromRead = 0x0D;
    bench->rack.sim->setAnswerHook([](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
      const bool eepromRead = in.bytes.size() >= 3 && (in.bytes[0] & 0x0F) == kPort && in.bytes[2] == kEepromRead;
      return eepromRead ? std::vector<q7700sim::Outgoing>{} : normal;
    });
    gui_test::QuickSilence::shortRestores(true);  // none of its reads is answered
    bench->app.tick();
    gui_test::QuickSilence::shortRestores(false);
    bench->rack.sim->setAnswerHook({});
    panel = bench->panel<Frm7746>(kPort);
    QVERIFY2(panel != nullptr, "the MM panel made no strain-gauge panel");

    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.startsWith(kWarningText + QStringLiteral("\r\n")), qPrintable(shown[0].text));
    QVERIFY(bench->wire.commands(kPort, kEepromWrite).empty());
    for (std::uint8_t c = 0; c < Frm7746::kChannels; ++c) {
      QCOMPARE(calibration(c), std::make_pair(0.0, 1.0));
      QCOMPARE(storedIn(c), record(offsetOf(c), scaleOf(c)));
    }
  }

  void calibrationButtons() {
    open(storedRecords());
    const Bytes defaults = record(0.0, 1.0);
    // Set Default changes the driver's calibrations only.
    clickCalibration("btnCalDefault");
    for (std::uint8_t c = 0; c < Frm7746::kChannels; ++c) {
      QCOMPARE(calibration(c), std::make_pair(0.0, 1.0));
      QCOMPARE(storedIn(c), record(offsetOf(c), scaleOf(c)));
    }
    clickCalibration("btnCalSave");
    for (int c = 0; c < Frm7746::kChannels; ++c) QCOMPARE(storedIn(c), defaults);

    // Restore goes through every channel: channel 3's good record is taken
    // though channel 2's is bad, and the message names channel 2.
    Settings change;
    storeRecord(change, 1, record(offsetOf(1), scaleOf(1)));
    storeRecord(change, 3, record(offsetOf(3), scaleOf(3)));
    change["eeprom_" + std::to_string(2 * kRecordBytes + 16)] = "0";
    for (const auto& [key, value] : change) bench->device().configure(kPort, key, value);
    clickCalibration("btnCalRestore");
    QCOMPARE(calibration(0), std::make_pair(0.0, 1.0));
    QCOMPARE(calibration(1), std::make_pair(offsetOf(1), scaleOf(1)));
    QCOMPARE(calibration(2), std::make_pair(0.0, 1.0));
    QCOMPARE(calibration(3), std::make_pair(offsetOf(3), scaleOf(3)));
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.endsWith(QStringLiteral("\r\nchannel 2: 0x8: ") +
                                    QString::fromLatin1(bench->app.driver.api().StatusText(Q77_ERR_CAL_STORE))),
             qPrintable(shown[0].text));
  }

  void resetSendsTheChoicesShownAgain_data() { resetRows(); }
  void resetSendsTheChoicesShownAgain() {
    QFETCH(bool, networkReset);
    open(storedRecords());
    choose(list("cmbMode", 1), QStringLiteral("880Hz"));
    choose(list("cmbVoltage", 2), QStringLiteral("5V"));
    clickCalibration("btnCalDefault");
    bench->wire.clear();

    pressReset(*bench, panel, networkReset);
    QCOMPARE(list("cmbMode", 1)->currentText(), QStringLiteral("880Hz"));
    QCOMPARE(list("cmbVoltage", 2)->currentText(), QStringLiteral("5V"));
    QCOMPARE(bench->wire.commands(kPort, kSetVoltages), (std::vector<Bytes>{{kSetVoltages, 0xBA}}));
    QCOMPARE(modesSentTo(1), (std::vector<Bytes>{{kSetMode, 1, 0x00, 0x00, 0x38, 0xA0}}));
    QCOMPARE(reading("ch1_rate"), std::string("880"));
    QCOMPARE(reading("ch2_excitation"), std::string("5"));
    QCOMPARE(reading("ch0_rate"), std::string("6.875"));
    // The module's reset also started the driver's calibrations afresh, and
    // those the module keeps came back; the network reset left them alone.
    for (std::uint8_t c = 0; c < Frm7746::kChannels; ++c)
      QCOMPARE(calibration(c), networkReset ? std::make_pair(0.0, 1.0) : std::make_pair(offsetOf(c), scaleOf(c)));
    QCOMPARE(bench->app.messages(), QList<MessageBox::Shown>{});
  }

  // The ppm figures are taken of the scale that Restore (or a registration)
  // reads back when it lies within 0.9 .. 1.1, else of 1.0: with a scale in
  // that band the figures are those of the bare fractions.
  void noiseFiguresUseAReadBackScaleWithinTheBand_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("likeTheFractions");
    QTest::newRow("1.05, restored") << 1.05 << true << true;
    QTest::newRow("0.9, restored") << 0.9 << true << true;
    QTest::newRow("1.1, restored") << 1.1 << true << true;
    QTest::newRow("1.05, not read back") << 1.05 << false << false;
    QTest::newRow("1.2, outside") << 1.2 << true << false;
    QTest::newRow("0.5, outside") << 0.5 << true << false;
  }
  void noiseFiguresUseAReadBackScaleWithinTheBand() {
    QFETCH(double, scale);
    QFETCH(bool, restore);
    QFETCH(bool, likeTheFractions);
    const QString fractions = noiseWithStoredScale(1.0, false);
    QVERIFY(!fractions.isEmpty());
    cleanup();
    const QString figures = noiseWithStoredScale(scale, restore);
    QVERIFY(!figures.isEmpty());
    QCOMPARE(figures == fractions, likeTheFractions);
  }

  // Only channel 0 converts, on a clock the test steps; the others stall.
  void sampleNumbersDriveTheFigures() {
    auto clock = std::make_shared<q7700sim::ManualTime>();
    open({{"ch0_load", "50"}, {"ch1_stalled", "on"}, {"ch2_stalled", "on"}, {"ch3_stalled", "on"}}, clock);
    // Load set the modes at time 0; step into the middle between conversions.
    clock->advance(periods(10.5, kSlowest));
    panel->SweepAll();  // sample 10: the first of a pair, nothing shown
    QCOMPARE(texts(0), (QStringList{"", "", "", ""}));
    QCOMPARE(lost(), QStringLiteral("0"));

    clock->advance(periods(1, kSlowest));
    panel->SweepAll();  // sample 11 ends the pair
    const QStringList at11 = texts(0);
    QCOMPARE(at11[3], QStringLiteral("11"));
    QVERIFY2(std::abs(at11[0].toDouble() - 0.12) < 1e-4, qPrintable(at11[0]));  // 2 mV/V at half load, 3 V of 25 mV
    QVERIFY(at11[1].contains(QLatin1Char('.')));
    QVERIFY(at11[2].contains(QStringLiteral(" : ")));
    QCOMPARE(lost(), QStringLiteral("9"));  // samples 1 to 9
    for (int c = 1; c < Frm7746::kChannels; ++c) QCOMPARE(texts(c), (QStringList{"", "", "", ""}));

    panel->SweepAll();  // no new sample: nothing moves, not even the average
    QCOMPARE(texts(0), at11);

    clock->advance(periods(4, kSlowest));
    panel->SweepAll();  // 11 to 15: three lost
    QCOMPARE(texts(0)[3], QStringLiteral("15"));
    QCOMPARE(lost(), QStringLiteral("12"));
    QVERIFY(texts(0)[1] != at11[1]);

    // A new rate restarts the count and clears the lost samples; the count is
    // shown again at the next pair without losses.
    choose(list("cmbMode", 0), QStringLiteral("880Hz"));
    clock->advance(periods(16.5, 880));
    panel->SweepAll();
    QCOMPARE(lost(), QStringLiteral("12"));
    clock->advance(periods(1, 880));
    panel->SweepAll();
    QCOMPARE(texts(0)[3], QStringLiteral("17"));
    QCOMPARE(lost(), QStringLiteral("0"));
  }

  // The count grows only while it is below 16000, then stands.
  void lostSamplesStopGrowingAt16000() {
    auto clock = std::make_shared<q7700sim::ManualTime>();
    open({{"ch1_stalled", "on"}, {"ch2_stalled", "on"}, {"ch3_stalled", "on"}}, clock);
    choose(list("cmbMode", 0), QStringLiteral("3.52kHz"));
    clock->advance(periods(1.5, 3520));
    panel->SweepAll();
    // 200 conversions a scan, 199 of them lost; every scan ends on an odd one.
    const int below = 16000 / 199;  // 80 scans: 15920
    for (int scan = 1; scan <= below + 3; ++scan) {
      clock->advance(periods(200, 3520));
      panel->SweepAll();
      QCOMPARE(box("txtSample", 0)->text().toInt(), 1 + 200 * scan);
      QCOMPARE(lost().toInt(), 199 * std::min(scan, below + 1));
    }
  }

  void valuesBeyondTheRangeStayOutOfTheFigures_data() {
    QTest::addColumn<QString>("bridge");  // mV/V; 3 V excitation against +-25 mV
    QTest::addColumn<QString>("shown");
    QTest::newRow("above") << "10" << ">MAX";
    QTest::newRow("below") << "-10" << "<MIN";
  }
  void valuesBeyondTheRangeStayOutOfTheFigures() {
    QFETCH(QString, bridge);
    QFETCH(QString, shown);
    auto clock = std::make_shared<q7700sim::ManualTime>();
    open({{"ch0_load", "50"}}, clock);
    clock->advance(periods(1.5, kSlowest));
    panel->SweepAll();
    const QStringList inRange = texts(0);
    QCOMPARE(inRange[3], QStringLiteral("1"));

    bench->device().configure(kPort, "ch0_bridge", bridge.toStdString());
    clock->advance(periods(2, kSlowest));
    panel->SweepAll();
    QCOMPARE(texts(0), (QStringList{shown, inRange[1], inRange[2], inRange[3]}));

    bench->device().configure(kPort, "ch0_load", "50");
    clock->advance(periods(2, kSlowest));
    panel->SweepAll();
    QVERIFY2(std::abs(texts(0)[0].toDouble() - 0.12) < 1e-4, qPrintable(texts(0)[0]));
    QCOMPARE(texts(0)[3], QStringLiteral("5"));
  }

  // Each registration averages ten samples at 6.875 Hz, in real time until
  // Set Default has been pressed, then rushed. Set Default pressed while a
  // zero samples waits for it, then takes effect: the zero's result does not
  // land over the defaults.
  void setDefaultWaitsForARunningZero() {
    auto time = std::make_shared<RushedTime>();
    open({{"ch0_load", "0"}, {"ch0_zero_offset", "0.05"}}, time);
    QPushButton* setDefault = control<QPushButton>(panel, QStringLiteral("btnCalDefault"));
    const QPointF at(5, 5);
    auto press = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, setDefault->mapToGlobal(at),
                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    auto release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, setDefault->mapToGlobal(at),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    std::atomic<bool> posted{false};
    bench->rack.sim->setObserver([&](const q7700sim::Incoming&) {
      if (posted.exchange(true)) return;
      QCoreApplication::postEvent(setDefault, press.release());
      QCoreApplication::postEvent(setDefault, release.release());
    });
    QSignalSpy defaults(setDefault, &QPushButton::clicked);
    // Rushed once the panel has handled the click (its handler was connected
    // first): rushed at the press, the zero could end before the click came.
    connect(setDefault, &QPushButton::clicked, this, [time] { time->rush(); });
    QTest::mouseClick(button("btnZero", 0), Qt::LeftButton);
    bench->rack.sim->setObserver({});
    QVERIFY(posted.load());
    QTRY_COMPARE_WITH_TIMEOUT(defaults.count(), 1, 5000);
    QVERIFY(!bench->mm->link().routineRunning());
    QCOMPARE(calibration(0), std::make_pair(0.0, 1.0));
    QVERIFY2(bench->app.main->note().contains(QStringLiteral("Set Default waits")), qPrintable(bench->app.main->note()));
  }

  void zeroAndSpanAtASimulatedLoad() {
    auto time = std::make_shared<RushedTime>();
    open({{"ch0_load", "0"}, {"ch0_zero_offset", "0.05"}}, time);
    time->rush();
    QPushButton* zero = button("btnZero", 0);

    // While the zero samples, the GUI thread waits in the driver and the
    // simulator sees the polls: what it reads is what the user sees then.
    // A click the user makes meanwhile waits in the event queue.
    std::atomic<int> cursorShape{-1};
    std::atomic<int> zeroEnabled{-1};
    const QPointF at(5, 5);
    auto press = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, zero->mapToGlobal(at), Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier);
    auto release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, zero->mapToGlobal(at),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    bench->rack.sim->setObserver([&](const q7700sim::Incoming&) {
      int none = -1;
      const QCursor* cursor = QGuiApplication::overrideCursor();
      if (!cursorShape.compare_exchange_strong(none, cursor != nullptr ? cursor->shape() : Qt::ArrowCursor)) return;
      zeroEnabled = zero->isEnabled() ? 1 : 0;
      QCoreApplication::postEvent(zero, press.release());
      QCoreApplication::postEvent(zero, release.release());
    });
    QSignalSpy clicks(zero, &QPushButton::clicked);
    QTest::mouseClick(zero, Qt::LeftButton);
    bench->rack.sim->setObserver({});
    QCOMPARE(cursorShape.load(), static_cast<int>(Qt::WaitCursor));
    QCOMPARE(zeroEnabled.load(), 0);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(zero->isEnabled());
    // The click made while it sampled reached a disabled button: no second zero.
    QCoreApplication::processEvents();
    QCOMPARE(clicks.count(), 1);

    bench->device().configure(kPort, "ch0_load", "100");
    QTest::mouseClick(button("btnScale", 0), Qt::LeftButton);

    // The span registers as 100.0: the rated load reads 100, half of it 50,
    // within the noise of 0.2 uV on 6 mV.
    for (const double load : {100.0, 50.0}) {
      bench->device().configure(kPort, "ch0_load", QString::number(load).toStdString());
      const int before = box("txtSample", 0)->text().toInt();
      QTRY_VERIFY_WITH_TIMEOUT((panel->SweepAll(), box("txtSample", 0)->text().toInt() > before + 1), 5000);
      const double actual = box("txtActual", 0)->text().toDouble();
      QVERIFY2(std::abs(actual - load) < 0.02, qPrintable(box("txtActual", 0)->text()));
      QCOMPARE(box("txtActual", 0)->text().section(QLatin1Char('.'), 1).size(), 6);
    }
  }
};

QTEST_MAIN(StrainPanelTest)
#include "strain_panel_test.moc"
