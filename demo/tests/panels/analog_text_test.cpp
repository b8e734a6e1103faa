// The analog panel's texts and its EEPROM fields without a module: readings
// by input type, every stored value of the directly shown fields reading back
// unchanged, and the texts a write refuses.
#include <QTest>

#include "panels/analog_text.h"
#include "panels/eeprom_7741.h"

namespace {
// Scans the driver's field table for the entry with this control name and index; fields that come
// singly carry index -1. The reference points into that table, so the table has to outlive the
// call.
const eeprom_7741::Field& field(const char* control, int index = -1) {
  for (const eeprom_7741::Field& f : eeprom_7741::fields())
    if (QLatin1String(f.control) == QLatin1String(control) && f.index == index) return f;
  // qFatal ends the program, which is why nothing is returned after the loop: a misspelt name
  // stops the whole run instead of failing one row.
  qFatal("no field %s(%d)", control, index);
}
}  // namespace

class AnalogTextTest : public QObject {
  Q_OBJECT
 private slots:
  void readings_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<QString>("text");
    QTest::newRow("binary 65535") << 0 << 65535.0 << true << "0xFFFF";
    QTest::newRow("binary 15") << 0 << 15.0 << true << "0x000F";
    // A negative reading shows its low 16 bits in two's complement, so -1 and 65535 give the same
    // text.
    QTest::newRow("binary -1") << 1 << -1.0 << true << "0xFFFF";
    QTest::newRow("binary rounds halves to even") << 0 << 2.5 << true << "0x0002";
    QTest::newRow("binary 1024.4") << 0 << 1024.4 << true << "0x0400";
    QTest::newRow("binary -32768") << 0 << -32768.0 << true << "0x8000";
    QTest::newRow("10 V range") << 2 << 1.2345678 << true << "1.235 V";
    QTest::newRow("10 V negative") << 2 << -9.5 << true << "-9.500 V";
    QTest::newRow("100 mV range") << 3 << 0.0425 << true << "0.04250 V";
    QTest::newRow("K in C") << 8 << 25.04 << true << "25.0 C";
    // -40 is the same temperature on both scales, so this row pins the unit letter but cannot tell
    // whether a conversion took place. The 77.0F check in referenceAndNoiseTexts covers that.
    QTest::newRow("T in F") << 12 << -40.0 << false << "-40.0 F";
    // Rounding to one decimal carries through all the digits here: 1819.96 becomes 1820.0.
    QTest::newRow("B, four digits") << 4 << 1819.96 << true << "1820.0 C";
  }
  void readings() {
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(bool, celsius);
    QFETCH(QString, text);
    QCOMPARE(analog_text::reading(type, value, celsius), text);
  }

  void referenceAndNoiseTexts() {
    // A first argument of 0 gives dashes whatever the temperature is. The trailing space is part
    // of the text.
    QCOMPARE(analog_text::refTemp(0, 25.0, true), QStringLiteral("--- "));
    QCOMPARE(analog_text::refTemp(800, 25.04, true), QStringLiteral("25.0C"));
    QCOMPARE(analog_text::refTemp(800, 25.0, false), QStringLiteral("77.0F"));
    QCOMPARE(analog_text::outputVolts(4.999934), QStringLiteral("4.99993"));
    // The argument is about 0.9539, which is cut to 0.95; a deviation of exactly zero loses its
    // decimals altogether.
    QCOMPARE(analog_text::stdDev(0.6745 * std::sqrt(2.0)), QStringLiteral("0.95"));
    QCOMPARE(analog_text::stdDev(0), QStringLiteral("0"));
    // Both means keep four significant digits: 2.0 is padded to 2.000, while -1024.123456 has no
    // digits left for decimals.
    QCOMPARE(analog_text::mean(2.0), QStringLiteral("2.000"));
    QCOMPARE(analog_text::mean(-1024.123456), QStringLiteral("-1024"));
    QCOMPARE(analog_text::rounded(1023.5), QStringLiteral("1024"));
    // A small negative value that rounds to zero must not keep its sign and read "-0".
    QCOMPARE(analog_text::rounded(-0.4), QStringLiteral("0"));
  }

  // Every value the driver accepts in a directly shown field reads back to
  // itself: shown, then parsed, it is the same stored number.
  void acceptedValuesReadBack_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::newRow("DAC count") << "TxtDacCount" << -1;
    QTest::newRow("10 V standard") << "TxtEEadc10V" << -1;
    QTest::newRow("100 mV standard") << "TxtEEadc100mV" << -1;
    QTest::newRow("DAC 3 offset") << "TxtEEdacOffset" << 3;
    QTest::newRow("DAC 7 scalar") << "TxtEEdacScalar" << 7;
  }
  // Walks the whole stored range of a field through store, show and parse. The loop counter is 32
  // bits wide, so a field's max has to stay below the largest such number or the increment would
  // overflow.
  void acceptedValuesReadBack() {
    QFETCH(QString, control);
    QFETCH(int, index);
    const eeprom_7741::Field& f = field(qPrintable(control), index);
    eeprom_7741::Image image{};
    for (std::int32_t v = f.min; v <= f.max; ++v) {
      // Of the DAC counts only 0, 4 and 8 are accepted, so the numbers between them are skipped;
      // refusedTexts checks that 6 is turned down.
      if (f.kind == eeprom_7741::Kind::DacCount && v != 0 && v != 4 && v != 8) continue;
      eeprom_7741::store(f, v, image);
      // The raw number is compared before its text, so a failure further down lies in show or
      // parse and not in store.
      QCOMPARE(eeprom_7741::stored(f, image), v);
      const QString text = eeprom_7741::show(f, image);
      const std::optional<std::int32_t> back = eeprom_7741::parse(f, text);
      if (!back || *back != v) QFAIL(qPrintable(QStringLiteral("%1 shows \"%2\", which reads back otherwise").arg(v).arg(text)));
    }
  }

  // Checks the bytes in the image, low byte first: -7 is 0xFFF9 as a 16-bit number, so 0xF9 comes
  // before 0xFF.
  void storedLittleEndianSigned() {
    eeprom_7741::Image image{};
    const eeprom_7741::Field& offset = field("TxtEEdacOffset", 3);
    eeprom_7741::store(offset, -7, image);
    QCOMPARE(image[38], std::uint8_t{0xF9});
    QCOMPARE(image[39], std::uint8_t{0xFF});
    QCOMPARE(eeprom_7741::show(offset, image), QStringLiteral("-7"));
    const eeprom_7741::Field& ref = field("TxtEEadc10V");
    // Standards are stored in millionths: 10001200 is 10.0012 V, and the text drops the trailing
    // zeros.
    eeprom_7741::store(ref, 10001200, image);
    QCOMPARE(eeprom_7741::show(ref, image), QStringLiteral("10.0012"));
    // With every bit set the DAC count reads as an unsigned byte, 255, although parse would refuse
    // that number. The signed temperature offset is -1, which is too small for one decimal and
    // shows as 0 without a sign.
    image.fill(0xFF);
    QCOMPARE(eeprom_7741::show(field("TxtDacCount"), image), QStringLiteral("255"));
    QCOMPARE(eeprom_7741::show(field("TxtEEtrefOffset", 0), image), QStringLiteral("0"));
    QCOMPARE(eeprom_7741::checksum(image), std::uint8_t{0xAC});
  }

  // Showing and parsing use different scales for these offsets, so a shown text does not lead back
  // to the stored number. That is why they have no row in acceptedValuesReadBack.
  void temperatureOffsets() {
    const eeprom_7741::Field& tref = field("TxtEEtrefOffset", 2);
    eeprom_7741::Image image{};
    eeprom_7741::store(tref, 12, image);
    QCOMPARE(eeprom_7741::show(tref, image), QStringLiteral("0.4"));
    // The typed scale is another one: "0.4" means 13 counts, not 12.
    QCOMPARE(eeprom_7741::parse(tref, QStringLiteral("0.4")), std::optional<std::int32_t>(13));
    // The two ends of the range are symmetric, and 8.5, one step further, is refused in
    // refusedTexts.
    QCOMPARE(eeprom_7741::parse(tref, QStringLiteral("8.4")), std::optional<std::int32_t>(275));
    QCOMPARE(eeprom_7741::parse(tref, QStringLiteral("-8.4")), std::optional<std::int32_t>(-275));
    QCOMPARE(eeprom_7741::accepted(tref), QStringLiteral("-8.4 to 8.4"));
  }

  void refusedTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("count 6") << "TxtDacCount" << -1 << "6";
    // 256 would turn into 0, an accepted count, if it were cut to one byte before the check.
    QTest::newRow("count 256") << "TxtDacCount" << -1 << "256";
    QTest::newRow("count 4.0") << "TxtDacCount" << -1 << "4.0";
    QTest::newRow("empty") << "TxtEEadc10V" << -1 << "";
    QTest::newRow("10 V std 10.3") << "TxtEEadc10V" << -1 << "10.3";
    QTest::newRow("group separator") << "TxtEEadc10V" << -1 << "10,0";
    // Comparisons with nan are false, so a check that only looks for values below min or above max
    // would let it through.
    QTest::newRow("not finite") << "TxtEEadc100mV" << -1 << "nan";
    QTest::newRow("offset 41") << "TxtEEdacOffset" << 1 << "41";
    QTest::newRow("offset 3.5") << "TxtEEdacOffset" << 1 << "3.5";
    QTest::newRow("offset word") << "TxtEEdacOffset" << 1 << "three";
    // 1e300 is a finite number, but converting it to a 32-bit integer is undefined, so the range
    // has to be checked while it is still a double.
    QTest::newRow("scalar beyond 32 bits") << "TxtEEdacScalar" << 0 << "1e300";
    QTest::newRow("scalar 1.2") << "TxtEEdacScalar" << 0 << "1.2";
    QTest::newRow("tref 8.5") << "TxtEEtrefOffset" << 5 << "8.5";
    QTest::newRow("tref trailing text") << "TxtEEtrefOffset" << 5 << "1.0 C";
  }
  void refusedTexts() {
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, text);
    QVERIFY(!eeprom_7741::parse(field(qPrintable(control), index), text));
  }

  void acceptedTexts() {
    // Blanks around the number are ignored, and 9.8 V becomes 9800000 millionths.
    QCOMPARE(eeprom_7741::parse(field("TxtEEadc10V"), QStringLiteral(" 9.8 ")), std::optional<std::int32_t>(9800000));
    QCOMPARE(eeprom_7741::parse(field("TxtEEdacScalar", 0), QStringLiteral("1.0000015")),
             std::optional<std::int32_t>(1000002));  // halves to even
    QCOMPARE(eeprom_7741::parse(field("TxtEEdacOffset", 0), QStringLiteral("-40")), std::optional<std::int32_t>(-40));
    QCOMPARE(eeprom_7741::parse(field("TxtDacCount"), QStringLiteral("4")), std::optional<std::int32_t>(4));
  }
};

QTEST_APPLESS_MAIN(AnalogTextTest)
#include "analog_text_test.moc"
