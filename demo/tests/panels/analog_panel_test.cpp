// The analog panel (7741) against a simulated 7741 with its physics: the
// panel as designed, output rows by the EEPROM's DAC count, the checksum
// colour, the write of only what was edited (the addresses seen on the wire),
// refused texts, the set-point sliders, thermocouple and binary readings in
// both units, the reference data, the noise statistic and the resets.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>

#include "panel_bench.h"
#include "panels/eeprom_7741.h"
#include "panels/frm7741.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {

constexpr int kPort = 5;
constexpr std::uint8_t kSetAout = 0x00;
constexpr std::uint8_t kGetAout = 0x01;
constexpr std::uint8_t kSetGain = 0x02;
constexpr std::uint8_t kWriteEeprom = 0x0E;
constexpr int kK = 8;  // input type codes
constexpr int kBinaryLG = 0;
constexpr int k10V = 2;

// The calibration the module's EEPROM holds; 256 bytes with the checksum at 84.
struct Calibration {
  std::uint8_t dacCount = 8;
  // The simulated board's references.
  std::int32_t ref10V = 10001200;
  std::int32_t ref100mV = 100015;
  std::array<std::int16_t, 8> dacOffset{0, -2, 5, 0, -4, 1, 2, -1};
  std::array<std::int32_t, 8> dacScalar{1000000, 999310, 1001050, 998870, 1000000, 1000730, 999640, 1000260};
  // Offsets whose shown text does not read back to them (all but -275, 275 and 7).
  std::array<std::int16_t, 8> tref{12, -8, 100, -275, 275, 7, 1, -6};
  int checksumError = 0;

  Bytes image() const {
    Bytes b(256, 0xFF);
    b[0] = dacCount;
    for (int i = 1; i < 12; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + i);
    put(b, 12, 4, ref10V);
    put(b, 16, 4, ref100mV);
    for (int i = 0; i < 8; ++i) {
      put(b, 20 + 6 * i, 2, dacOffset[static_cast<std::size_t>(i)]);
      put(b, 22 + 6 * i, 4, dacScalar[static_cast<std::size_t>(i)]);
    }
    for (int j = 0; j < 8; ++j) put(b, 68 + 2 * j, 2, tref[static_cast<std::size_t>(j)]);
    unsigned sum = 0;
    for (int a = 0; a < 84; ++a) sum += b[static_cast<std::size_t>(a)];
    b[84] = static_cast<std::uint8_t>(sum + static_cast<unsigned>(checksumError));
    return b;
  }
  static void put(Bytes& b, int at, int width, std::int32_t v) {
    for (int k = 0; k < width; ++k)
      b[static_cast<std::size_t>(at + k)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
  }
};

QString hexList(const std::vector<Bytes>& writes) {
  QStringList parts;
  for (const Bytes& w : writes) parts << QStringLiteral("%1=0x%2").arg(w[1]).arg(QStringLiteral("%1").arg(w[2], 2, 16, QLatin1Char('0')).toUpper());
  return parts.join(QLatin1Char(' '));
}

}  // namespace

Q_DECLARE_METATYPE(Calibration)

class AnalogPanelTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  QString eepromFile;
  std::unique_ptr<Bench> bench;
  Frm7741* panel = nullptr;

  // A 7741 at kPort whose EEPROM is the file written from cal; firmware 3.00
  // reports eight reference sensors.
  void open(const Calibration& cal, std::map<std::string, std::string> settings = {},
            std::uint16_t firmware = 0x0300) {
    eepromFile = dir.filePath(QStringLiteral("eeprom-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    QFile file(eepromFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const Bytes bytes = cal.image();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    q7700sim::ModuleConfig m = module(kPort, 7741, firmware);
    m.settings = std::move(settings);
    m.settings.try_emplace("noise", "0");
    m.settings["eeprom_file"] = eepromFile.toStdString();
    bench = std::make_unique<Bench>(std::vector{m});
    QVERIFY(bench->ready());
    panel = bench->panel<Frm7741>(kPort);
    QVERIFY2(panel != nullptr, "the MM panel made no analog panel");
  }
  // The module's EEPROM as the simulator keeps it (it saves every write).
  Bytes stored() {
    QFile file(eepromFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
  }

  QLabel* label(const char* name, int i = -1) {
    return control<QLabel>(panel, i < 0 ? QLatin1String(name) : indexed(name, i));
  }
  QLineEdit* box(const char* name, int i = -1) {
    return control<QLineEdit>(panel, i < 0 ? QLatin1String(name) : indexed(name, i));
  }
  QComboBox* types(int i) { return control<QComboBox>(panel, indexed("ComboInType", i)); }
  QScrollBar* slider(int i) { return control<QScrollBar>(panel, indexed("ScrollSetpoint", i)); }
  QRadioButton* units(int k) { return control<QRadioButton>(panel, indexed("OptTempUnits", k)); }
  QPushButton* button(const char* name) { return control<QPushButton>(panel, QLatin1String(name)); }

  // Chooses an input type with the keyboard, as a user would.
  void choose(int channel, int code) {
    QComboBox* list = types(channel);
    QTest::keyClick(list, Qt::Key_Home);
    for (int k = 0; k < code; ++k) QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), code);
  }
  // Replaces a text box's text by typing.
  void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
  }
  // The 16 input values as the library converts them now, in a transaction of the test's own.
  std::array<double, 16> libraryValues() {
    std::array<double, 16> values{};
    panel->link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
      api.Sched7741_GetCalData(h, kPort, nullptr);
      api.Sched7741_GetAins(h, kPort, values.data(), -1);
    });
    return values;
  }
  std::vector<Bytes> eepromWrites() { return bench->wire.commands(kPort, kWriteEeprom); }
  // The last command with this opcode to the module; empty when none was sent.
  Bytes last(std::uint8_t opcode) {
    const std::vector<Bytes> sent = bench->wire.commands(kPort, opcode);
    return sent.empty() ? Bytes{} : sent.back();
  }

  // Another program sets every input to the 10 V range through a session of
  // its own (registering, which also drives the outputs to 0 V).
  void otherProgramSetsTenVolts() {
    const DriverApi& api = bench->app.driver.api();
    constexpr std::uint32_t kOther = 15;
    const QByteArray address = bench->mm->address().toLatin1();
    QCOMPARE(api.BoardOpen(kOther, "0", address.constData()), 0u);
    QCOMPARE(api.RegisterAllIoms(kOther, 1000, nullptr, nullptr, nullptr, 1) & 0xF00u, 0u);
    std::array<std::uint8_t, 16> tenVolts{};
    tenVolts.fill(k10V);
    Q77_HTRANSACT h = api.SchedOpen(kOther, 1);
    api.Sched7741_SetAinTypes(h, kPort, tenVolts.data());
    QCOMPARE(api.SchedExecute(h, 1000, nullptr), 0u);
    api.BoardClose(kOther);
  }

 private slots:
  void init() { QVERIFY(dir.isValid()); }
  void cleanup() {
    panel = nullptr;
    bench.reset();
  }

  void looksAsDesigned() {
    open(Calibration{});
    QCOMPARE(panel->caption(), QStringLiteral("7741-8[0:%1]").arg(kPort));
    for (int i = 0; i < Frm7741::kInputs; ++i) {
      QCOMPARE(types(i)->count(), 13);
      QCOMPARE(types(i)->currentIndex(), 0);
    }
    QCOMPARE(types(0)->itemText(0), QStringLiteral("Binary LG"));
    QCOMPARE(types(0)->itemText(3), QStringLiteral("100mV range"));
    QCOMPARE(types(0)->itemText(12), QStringLiteral("T thermocouple"));
    QCOMPARE(slider(0)->minimum(), -32768);
    QCOMPARE(slider(0)->maximum(), 32767);
    QCOMPARE(slider(0)->pageStep(), 256);
    QCOMPARE(slider(0)->singleStep(), 1);
    QVERIFY(units(0)->isChecked());
    QCOMPARE(units(1)->text(), QStringLiteral("Degrees F"));
    QCOMPARE(button("BtnReadEeprom")->text(), QStringLiteral("Read"));
    QCOMPARE(button("BtnWriteEeprom")->text(), QStringLiteral("Write"));
    QCOMPARE(button("BtnReset")->text(), QStringLiteral("&Reset"));
    // The EEPROM as loaded.
    QCOMPARE(box("TxtDacCount")->text(), QStringLiteral("8"));
    QCOMPARE(box("TxtEEadc10V")->text(), QStringLiteral("10.0012"));
    QCOMPARE(box("TxtEEadc100mV")->text(), QStringLiteral("0.100015"));
    QCOMPARE(box("TxtEEdacOffset", 2)->text(), QStringLiteral("5"));
    QCOMPARE(box("TxtEEdacScalar", 1)->text(), QStringLiteral("0.99931"));
    QCOMPARE(box("TxtEEtrefOffset", 0)->text(), QStringLiteral("0.4"));
    QCOMPARE(box("TxtEEtrefOffset", 3)->text(), QStringLiteral("-8.4"));
    QCOMPARE(colours::textColour(box("TxtEEChecksum")), colours::black);
    // The noise frame is out of sight, its statistic reset.
    auto* noise = control<QGroupBox>(panel, QStringLiteral("FrmNoise"));
    QVERIFY(noise->isHidden());
    QCOMPARE(box("TxtAdcNoiseChan")->text(), QStringLiteral("0"));
    QCOMPARE(box("TxtSampleSize")->text(), QStringLiteral("32"));
    QCOMPARE(label("LblStdDev")->text(), QStringLiteral("0"));
    QCOMPARE(label("LblMean")->text(), QStringLiteral("0.000"));
  }

  void outputRowsFollowTheDacCount_data() {
    QTest::addColumn<int>("dacCount");
    QTest::addColumn<int>("rows");
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("6 counts as 0") << 6 << 0;
  }
  void outputRowsFollowTheDacCount() {
    QFETCH(int, dacCount);
    QFETCH(int, rows);
    Calibration cal;
    cal.dacCount = static_cast<std::uint8_t>(dacCount);
    open(cal);
    QCOMPARE(panel->caption(), QStringLiteral("7741-%1[0:%2]").arg(rows).arg(kPort));
    for (int i = 0; i < Frm7741::kOutputs; ++i) {
      QCOMPARE(!slider(i)->isHidden(), i < rows);
      QCOMPARE(!label("LblDacData", i)->isHidden(), i < rows);
    }
    bench->wire.clear();
    panel->SweepAll();
    QCOMPARE(bench->wire.commands(kPort, kGetAout).size(), static_cast<std::size_t>(rows));
  }

  void checksumColour_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("red");
    QTest::newRow("matches") << 0 << false;
    QTest::newRow("one off") << 1 << true;
    QTest::newRow("0x80 off") << 0x80 << true;
  }
  void checksumColour() {
    QFETCH(int, error);
    QFETCH(bool, red);
    Calibration cal;
    cal.checksumError = error;
    open(cal);
    const Bytes before = stored();
    QCOMPARE(colours::textColour(box("TxtEEChecksum")), red ? colours::red : colours::black);
    QCOMPARE(box("TxtEEChecksum")->text(), QString::number(before[84]));

    // Writing with nothing edited stores the right checksum, and only that.
    bench->wire.clear();
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    const std::vector<Bytes> writes = eepromWrites();
    QCOMPARE(writes.size(), red ? std::size_t{1} : std::size_t{0});
    const Bytes after = stored();
    QCOMPARE(Bytes(after.begin(), after.begin() + 84), Bytes(before.begin(), before.begin() + 84));
    QCOMPARE(after[84], static_cast<std::uint8_t>(cal.image()[84] - error));
    QCOMPARE(colours::textColour(box("TxtEEChecksum")), colours::black);
  }

  void writeSendsOnlyTheEditedField() {
    open(Calibration{});
    const Bytes before = stored();
    // The shown temperature offsets do not read back to what is stored.
    int notReadingBack = 0;
    for (const eeprom_7741::Field& f : eeprom_7741::fields()) {
      if (f.kind != eeprom_7741::Kind::TrefOffset) continue;
      eeprom_7741::Image image{};
      std::copy(before.begin(), before.begin() + eeprom_7741::kImageBytes, image.begin());
      const auto typedBack = eeprom_7741::parse(f, box(f.control, f.index)->text());
      if (!typedBack || *typedBack != eeprom_7741::stored(f, image)) ++notReadingBack;
    }
    QCOMPARE(notReadingBack, 5);

    bench->wire.clear();
    type(box("TxtEEdacOffset", 3), QStringLiteral("-7"));
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    const std::vector<Bytes> writes = eepromWrites();
    qInfo("EEPROM writes seen on the wire (address=value): %s", qPrintable(hexList(writes)));
    std::vector<int> addresses;
    for (const Bytes& w : writes) addresses.push_back(w[1]);
    QCOMPARE(addresses, (std::vector<int>{38, 39, 84}));
    QCOMPARE(writes[0], (Bytes{kWriteEeprom, 38, 0xF9}));
    QCOMPARE(writes[1], (Bytes{kWriteEeprom, 39, 0xFF}));

    Bytes expected = before;
    expected[38] = 0xF9;
    expected[39] = 0xFF;
    unsigned sum = 0;
    for (int a = 0; a < 84; ++a) sum += expected[static_cast<std::size_t>(a)];
    expected[84] = static_cast<std::uint8_t>(sum);
    QCOMPARE(stored(), expected);
    // Shown again from the module, with a matching checksum.
    QCOMPARE(box("TxtEEdacOffset", 3)->text(), QStringLiteral("-7"));
    QCOMPARE(box("TxtEEChecksum")->text(), QString::number(expected[84]));
    QCOMPARE(colours::textColour(box("TxtEEChecksum")), colours::black);

    // A field typed back to what it showed is not edited.
    bench->wire.clear();
    type(box("TxtEEtrefOffset", 0), QStringLiteral("1"));
    type(box("TxtEEtrefOffset", 0), QStringLiteral("0.4"));
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    QVERIFY(eepromWrites().empty());
  }

  void editedTemperatureOffsetIsStoredOnTheTypedScale() {
    open(Calibration{});
    bench->wire.clear();
    type(box("TxtEEtrefOffset", 2), QStringLiteral("-1.5"));
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    // -1.5 × 0.01 × 32768 / 10 = -49.152, stored as -49 (0xFFCF) at 72 and 73.
    std::vector<int> addresses;
    for (const Bytes& w : eepromWrites()) addresses.push_back(w[1]);
    QCOMPARE(addresses, (std::vector<int>{72, 73, 84}));
    QCOMPARE(stored()[72], std::uint8_t{0xCF});
    QCOMPARE(stored()[73], std::uint8_t{0xFF});
  }

  void refusedTextWritesNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accepted");
    QTest::newRow("scalar not a number") << "TxtEEdacScalar" << 2 << "1.0x" << "0.9 to 1.1";
    QTest::newRow("offset out of range") << "TxtEEdacOffset" << 1 << "41" << "an integer from -40 to 40";
    QTest::newRow("DAC count 6") << "TxtDacCount" << -1 << "6" << "0, 4 or 8";
    QTest::newRow("tref beyond 275 counts") << "TxtEEtrefOffset" << 4 << "8.5" << "-8.4 to 8.4";
    QTest::newRow("10 V standard empty") << "TxtEEadc10V" << -1 << "" << "9.8 to 10.2";
  }
  void refusedTextWritesNothing() {
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, accepted);
    open(Calibration{});
    const Bytes before = stored();
    bench->app.messages();
    // A valid edit beside the refused one is not written either.
    type(box("TxtEEdacOffset", 3), QStringLiteral("-7"));
    QLineEdit* bad = box(qPrintable(control), index);
    if (text.isEmpty()) {
      type(bad, QStringLiteral("x"));
      QTest::keyClick(bad, Qt::Key_Backspace);
    } else {
      type(bad, text);
    }
    bench->wire.clear();
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    QVERIFY(eepromWrites().empty());
    QCOMPARE(bench->wire.commands(kPort, 0x0D).size(), std::size_t{0});  // not even read
    QCOMPARE(stored(), before);
    QCOMPARE(colours::textColour(bad), colours::red);
    QVERIFY2(bad->toolTip().contains(accepted), qPrintable(bad->toolTip()));
    QCOMPARE(colours::textColour(box("TxtEEdacOffset", 3)), colours::black);
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.startsWith(QStringLiteral("Nothing was written")), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(accepted), qPrintable(shown[0].text));
    // The user's texts stay to be mended.
    QCOMPARE(bad->text(), text);

    // Mended, the write goes through and the mark is gone.
    type(bad, bad == box("TxtDacCount") ? QStringLiteral("8") : QStringLiteral("1"));
    if (bad == box("TxtEEadc10V")) type(bad, QStringLiteral("10"));
    QTest::mouseClick(button("BtnWriteEeprom"), Qt::LeftButton);
    QVERIFY(!eepromWrites().empty());
    QCOMPARE(stored()[38], std::uint8_t{0xF9});
    QCOMPARE(colours::textColour(bad), colours::black);
    QVERIFY(bad->toolTip().isEmpty());
  }

  void setPointSliders() {
    open(Calibration{});
    bench->wire.clear();
    slider(0)->setValue(16384);
    QCOMPARE(last(kSetAout), (Bytes{kSetAout, 0, 0x00, 0x40}));
    QCOMPARE(bench->device().reading(kPort, "aout0"), std::string("16384"));
    panel->SweepAll();
    QCOMPARE(label("LblDacData", 0)->text(), QStringLiteral("5.00000"));

    slider(0)->setValue(0);
    QCOMPARE(last(kSetAout), (Bytes{kSetAout, 0, 0x00, 0x00}));
    // Keys and a drag: every movement sends (output 0 has scalar 1 and offset 0,
    // so each code is the slider's value).
    bench->wire.clear();
    std::vector<int> moved;
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_Left}) {
      QTest::keyClick(slider(0), key);
      moved.push_back(slider(0)->value());
    }
    slider(0)->setSliderDown(true);
    for (int position : {1000, 2000, -32768}) {
      slider(0)->setSliderPosition(position);
      moved.push_back(position);
    }
    slider(0)->setSliderDown(false);
    std::vector<int> codes;
    for (const Bytes& c : bench->wire.commands(kPort, kSetAout)) codes.push_back(static_cast<std::int16_t>(c[2] | c[3] << 8));
    QCOMPARE(codes, moved);
    // Output 1's calibration (offset -2, scalar 0.99931) is the library's to apply.
    slider(1)->setValue(16384);
    const double code = 5.0 * 3276.8 * 0.99931 - 2;
    QCOMPARE(bench->device().reading(kPort, "aout1"), std::to_string(static_cast<int>(code)));
  }

  void thermocoupleInBothUnits() {
    open(Calibration{}, {{"ain0", "tc K 500.0"}, {"board_temp", "25.0"}});
    bench->wire.clear();
    choose(0, kK);
    // Every step of the list sends the types; the last one puts channel 0 on the 100 mV range.
    QCOMPARE(last(kSetGain), (Bytes{kSetGain, 0x01, 0x00}));
    bench->app.tick();
    const double celsius = libraryValues()[0];
    QVERIFY2(std::fabs(celsius - 500.0) < 5.0, qPrintable(QString::number(celsius)));
    QCOMPARE(label("LblAdcData", 0)->text(), QString::number(celsius, 'f', 1) + QStringLiteral(" C"));
    QVERIFY(label("LblRefTemp", 0)->text().endsWith(QLatin1Char('C')));

    bench->wire.clear();
    click(units(1));
    // The unit is the library's: nothing goes on the wire, and its conversions turn to F.
    QVERIFY(bench->wire.commands(kPort, kSetGain).empty());
    const double fahrenheit = libraryValues()[0];
    QVERIFY2(std::fabs(fahrenheit - (celsius * 1.8 + 32)) < 1e-9, qPrintable(QString::number(fahrenheit)));
    bench->app.tick();
    QCOMPARE(label("LblAdcData", 0)->text(), QString::number(fahrenheit, 'f', 1) + QStringLiteral(" F"));
    const QString ref = label("LblRefTemp", 0)->text();
    QVERIFY2(ref.endsWith(QLatin1Char('F')) && std::fabs(ref.chopped(1).toDouble() - 77.0) < 2.0, qPrintable(ref));

    click(units(0));
    QCOMPARE(libraryValues()[0], celsius);
  }

  void binaryAndVoltageReadings() {
    // With the board's zero of 4 counts, 0.004686 V reads 19 counts and
    // -0.000312 V reads 3: 15 and -1 counts above zero.
    open(Calibration{}, {{"ain7", "volts 0.004686"}, {"ain8", "volts -0.000312"}, {"ain9", "volts 1.234567"}});
    QCOMPARE(bench->device().reading(kPort, "ain7"), std::string("19"));
    QCOMPARE(bench->device().reading(kPort, "ain8"), std::string("3"));
    choose(9, k10V);
    bench->app.tick();
    QCOMPARE(label("LblAdcData", 7)->text(), QStringLiteral("0x000F"));
    QCOMPARE(label("LblAdcData", 8)->text(), QStringLiteral("0xFFFF"));
    QCOMPARE(label("LblAdcData", 9)->text(), QStringLiteral("1.235 V"));
    QCOMPARE(label("LblAdcData", 10)->text(), QStringLiteral("0x0000"));
  }

  void referenceData_data() {
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("sensors");
    QTest::newRow("firmware 3.00, eight sensors") << 0x0300 << 8;
    QTest::newRow("firmware 1.02, two sensors") << 0x0102 << 2;
  }
  void referenceData() {
    QFETCH(int, firmware);
    QFETCH(int, sensors);
    open(Calibration{}, {{"board_temp", "30.0"}}, static_cast<std::uint16_t>(firmware));
    bench->app.tick();
    // Zero and reference of the 10 V range: the board's zero is 4 counts.
    QCOMPARE(label("LblRawCalData", 0)->text(), QStringLiteral("0x0004"));
    QVERIFY(label("LblRawCalData", 1)->text().startsWith(QStringLiteral("0x7D")));
    for (int j = 0; j < Frm7741::kRefSensors; ++j) {
      const QString text = label("LblRefTemp", j)->text();
      if (j < sensors) {
        QVERIFY2(text.endsWith(QLatin1Char('C')) && std::fabs(text.chopped(1).toDouble() - 30.0) < 1.0, qPrintable(text));
      } else {
        QCOMPARE(text, QStringLiteral("--- "));
        QCOMPARE(label("LblRawCalData", 4 + j)->text(), QStringLiteral("0x0000"));
      }
    }
  }

  void noiseStatisticAfterABatch() {
    open(Calibration{}, {{"ain3", "volts 1.0"}});
    type(box("TxtAdcNoiseChan"), QStringLiteral("3"));
    type(box("TxtSampleSize"), QStringLiteral("4"));
    button("BtnRestartNoiseTest")->click();
    const std::array<const char*, 4> volts{"1.0", "1.25", "0.5", "2.0"};
    std::vector<double> samples;
    for (const char* v : volts) {
      bench->device().configure(kPort, "ain3", std::string("volts ") + v);
      panel->SweepAll();
      samples.push_back(libraryValues()[3]);  // binary, as after loading: counts
    }
    double sum = 0;
    for (double s : samples) sum += s;
    const double mean = sum / 4;
    double squares = 0;
    for (double s : samples) squares += (s - mean) * (s - mean);
    const double stdDev = std::sqrt(squares) * 0.6745 / std::sqrt(3.0);
    const double lo = *std::min_element(samples.begin(), samples.end());
    const double hi = *std::max_element(samples.begin(), samples.end());
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("0"));
    QCOMPARE(label("LblStdDev")->text(), QString::number(stdDev, 'G', 15).left(4));
    QCOMPARE(label("LblMean")->text(), QString::number(mean, 'f', 5).left(5));
    QCOMPARE(label("LblAdcMin")->text(), QString::number(std::nearbyint(lo), 'f', 0));
    QCOMPARE(label("LblAdcMax")->text(), QString::number(std::nearbyint(hi), 'f', 0));
    QCOMPARE(label("LblAdcSpread")->text(), QString::number(std::nearbyint(hi - lo), 'f', 0));
    QVERIFY(std::fabs(hi - lo - 1.5 * 3276.8) < 10);  // 1.5 V apart in counts of 10 V / 32768
    panel->SweepAll();
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("1"));
  }

  void refusedNoiseSettings_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("refusedBox");
    QTest::newRow("channel 16") << "16" << "4" << "TxtAdcNoiseChan";
    QTest::newRow("channel -1") << "-1" << "4" << "TxtAdcNoiseChan";
    QTest::newRow("channel 15.6 rounds to 16") << "15.6" << "4" << "TxtAdcNoiseChan";
    QTest::newRow("channel not a number") << "x" << "4" << "TxtAdcNoiseChan";
    QTest::newRow("size not a number") << "2" << "ten" << "TxtSampleSize";
    QTest::newRow("size empty") << "2" << "" << "TxtSampleSize";
  }
  void refusedNoiseSettings() {
    QFETCH(QString, channel);
    QFETCH(QString, size);
    QFETCH(QString, refusedBox);
    open(Calibration{});
    type(box("TxtSampleSize"), QStringLiteral("3"));
    button("BtnRestartNoiseTest")->click();
    panel->SweepAll();
    bench->app.messages();

    type(box("TxtAdcNoiseChan"), channel.isEmpty() ? QStringLiteral("0") : channel);
    if (size.isEmpty()) {
      type(box("TxtSampleSize"), QStringLiteral("1"));
      QTest::keyClick(box("TxtSampleSize"), Qt::Key_Backspace);
    } else {
      type(box("TxtSampleSize"), size);
    }
    button("BtnRestartNoiseTest")->click();
    QCOMPARE(bench->app.messages().size(), 1);
    QCOMPARE(colours::textColour(box(qPrintable(refusedBox))), colours::red);
    QVERIFY(!box(qPrintable(refusedBox))->toolTip().isEmpty());
    // The statistic goes on as before: one sample in, batches of 3.
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("1"));
    panel->SweepAll();
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("2"));
    panel->SweepAll();
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("0"));
  }

  void acceptedNoiseSettings() {
    open(Calibration{}, {{"ain15", "volts 2.0"}});
    type(box("TxtAdcNoiseChan"), QStringLiteral("15.4 V"));
    type(box("TxtSampleSize"), QStringLiteral("1"));
    button("BtnRestartNoiseTest")->click();
    QVERIFY(bench->app.messages().isEmpty());
    panel->SweepAll();
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("1"));  // a size of 1 counts as 2
    panel->SweepAll();
    QCOMPARE(label("LblSampleCount")->text(), QStringLiteral("0"));
    QCOMPARE(label("LblAdcMin")->text(), QString::number(std::nearbyint(libraryValues()[15]), 'f', 0));
  }

  // A module that no longer holds what the panel shows: after the event no
  // tick shows a wrong reading as good, and within two ticks the types,
  // unit and outputs shown are the module's again, and the user was told.
  void lostSettingsAreSentAgainAndNoWrongValueShows_data() {
    QTest::addColumn<int>("event");
    QTest::newRow("ranges changed by another program") << 0;
    QTest::newRow("another program, then the MM's reset flag") << 1;
    QTest::newRow("the MM power-cycled") << 2;
  }
  void lostSettingsAreSentAgainAndNoWrongValueShows() {
    QFETCH(int, event);
    open(Calibration{}, {{"ain0", "tc K 500.0"}, {"board_temp", "25.0"}});
    choose(0, kK);
    slider(1)->setValue(8192);
    bench->app.tick();
    const auto reads500 = [this] {
      const QString shown = label("LblAdcData", 0)->text();
      return shown.endsWith(QStringLiteral(" C")) && std::fabs(shown.chopped(2).toDouble() - 500) < 5;
    };
    QVERIFY2(reads500(), qPrintable(label("LblAdcData", 0)->text()));
    QVERIFY(!panel->stale());
    const std::string aout1 = bench->device().reading(kPort, "aout1");
    // An edit not written: after a reset the frame shows the module's image again.
    type(box("TxtEEdacOffset", 3), QStringLiteral("9"));

    if (event < 2) otherProgramSetsTenVolts();
    if (event == 1) bench->device().setStatusFlags(Q77_MM_PORT, 0x80);
    if (event == 2) bench->device().powerCycle(std::chrono::milliseconds(0));
    QVERIFY(bench->device().reading(kPort, "aout1") != aout1);
    bench->wire.clear();
    int ticks = 0;
    for (; ticks < 3 && (ticks == 0 || panel->stale()); ++ticks) {
      bench->app.tick();
      QVERIFY2(reads500() || panel->stale(), qPrintable(label("LblAdcData", 0)->text()));
    }
    QVERIFY2(ticks <= 2, "the panel stayed stale");
    QVERIFY(!panel->stale());
    QVERIFY2(reads500(), qPrintable(label("LblAdcData", 0)->text()));
    // One transaction sends the ranges, then the outputs.
    const Bytes sent = last(kSetGain);
    QCOMPARE(Bytes(sent.begin(), sent.begin() + std::min<std::size_t>(3, sent.size())), (Bytes{kSetGain, 0x01, 0x00}));
    QCOMPARE(bench->device().reading(kPort, "aout1"), aout1);
    if (event > 0) QCOMPARE(box("TxtEEdacOffset", 3)->text(), QStringLiteral("0"));
    QVERIFY2(bench->app.main->note().contains(QStringLiteral("port %1").arg(kPort)) ||
                 bench->app.main->note().contains(QStringLiteral("MM was reset")),
             qPrintable(bench->app.main->note()));
  }

  void resetsReturnTheDefaults_data() { resetRows(); }
  void resetsReturnTheDefaults() {
    QFETCH(bool, networkReset);
    open(Calibration{}, {{"ain0", "tc K 500.0"}});
    choose(0, kK);
    click(units(1));
    slider(2)->setValue(3000);
    type(box("TxtEEdacOffset", 3), QStringLiteral("9"));
    bench->wire.clear();
    pressReset(*bench, panel, networkReset);
    for (int i = 0; i < Frm7741::kInputs; ++i) QCOMPARE(types(i)->currentIndex(), kBinaryLG);
    for (int i = 0; i < Frm7741::kOutputs; ++i) QCOMPARE(slider(i)->value(), 0);
    QVERIFY(units(0)->isChecked());
    QCOMPARE(box("TxtEEdacOffset", 3)->text(), QStringLiteral("0"));  // read again
    // Module and driver agree with the controls again: all inputs binary on the 10 V range.
    QCOMPARE(last(kSetGain), (Bytes{kSetGain, 0x00, 0x00}));
    bench->app.tick();
    // 500 C against a 25 C junction is 19.6 mV on the thermocouple: about 64 counts.
    const double counts = libraryValues()[0];
    QVERIFY2(std::fabs(counts - 0.0196 * 3276.8) < 2, qPrintable(QString::number(counts)));
    QCOMPARE(label("LblAdcData", 0)->text(), QStringLiteral("0x%1").arg(std::lround(counts), 4, 16, QLatin1Char('0')));
    // The unit is C for the driver too.
    choose(0, kK);
    bench->app.tick();
    const QString shown = label("LblAdcData", 0)->text();
    QVERIFY2(shown.endsWith(QStringLiteral(" C")) && std::fabs(shown.chopped(2).toDouble() - 500) < 5, qPrintable(shown));
    if (!networkReset) {
      // The module was registered again, which drove its outputs to 0 V: output 2's code is its offset.
      QCOMPARE(bench->device().reading(kPort, "aout2"), std::to_string(Calibration{}.dacOffset[2]));
      QCOMPARE(label("LblDacData", 2)->text(), QStringLiteral("0.00000"));
    }
  }
};

QTEST_MAIN(AnalogPanelTest)
#include "analog_panel_test.moc"
