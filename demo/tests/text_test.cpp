// The texts of the MM panel and the command line, and the IOM panel table.
#include <QTest>

#include "panels/frm_unknown_iom.h"
#include "panels/iom_panel_factory.h"
#include "shell/app_options.h"
#include "shell/mm_panel_text.h"

class TextTest : public QObject {
  Q_OBJECT
 private slots:
  void version_data() {
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.05") << 0x0105 << "1.05";
    QTest::newRow("zero") << 0 << "0.00";
    QTest::newRow("two-digit minor") << 0x0A63 << "10.99";
    QTest::newRow("minor only") << 0x0009 << "0.09";
  }
  void version() {
    QFETCH(int, reg);
    QFETCH(QString, text);
    QCOMPARE(mm_text::FormatVersion(static_cast<std::int16_t>(reg)), text);
  }

  void networkTimeout_data() {
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 disables") << 0 << "disabled";
    QTest::newRow("5") << 5 << ".5";
    QTest::newRow("design value") << 100 << "10.0";
    QTest::newRow("255") << 255 << "25.5";
  }
  void networkTimeout() {
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QCOMPARE(mm_text::networkTimeout(tenths), text);
  }

  void errFlags_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("message");
    const QString hint = QStringLiteral("\r\nRight-click on IOM port to clear");
    QTest::newRow("7746 0x83") << "7746" << 0x83 << "0x80 = reset\r\n0x02 = underflow\r\n0x01 = overflow\r\n" + hint;
    QTest::newRow("7741 0x40") << "7741" << 0x40 << "0x40 = cerr\r\n" + hint;
    QTest::newRow("7741 calerr") << "7741" << 0x10 << "0x10 = calerr\r\n" + hint;
    QTest::newRow("7727 stream") << "7727" << 0x01 << "0x01 = stream\r\n" + hint;
    QTest::newRow("7785 all") << "7785" << 0xFF
                              << "0x80 = reset\r\n0x40 = cerr\r\n0x20 = ?\r\n0x10 = ?\r\n0x08 = ?\r\n0x04 = ?\r\n"
                                 "0x02 = driver\r\n0x01 = stream\r\n" + hint;
    QTest::newRow("7762 has no table") << "7762" << 0x40 << hint;
    QTest::newRow("unknown type") << "????" << 0xFF << hint;
  }
  void errFlags() {
    QFETCH(QString, type);
    QFETCH(int, flags);
    QFETCH(QString, message);
    QCOMPARE(mm_text::errFlagsMessage(type, static_cast<std::uint8_t>(flags)), message);
  }

  void panelTable() {
    for (int model : {7741, 7723, 7746, 7762, 7768, 7785, 7727, 7729}) {
      QVERIFY(iom_panels::isKnownModel(static_cast<std::int16_t>(model)));
      QCOMPARE(iom_panels::typeName(static_cast<std::int16_t>(model)), QString::number(model));
    }
    QCOMPARE(iom_panels::typeName(99), QStringLiteral("????"));
    QCOMPARE(iom_panels::typeName(7705), QStringLiteral("????"));
    std::unique_ptr<IomPanel> unknown(iom_panels::create(99));
    QVERIFY(qobject_cast<FrmUnknownIom*>(unknown.get()) != nullptr);
    QCOMPARE(unknown->caption(), QStringLiteral("Warning!"));
    QCOMPARE(unknown->BtnReset(), nullptr);
    QVERIFY(!unknown->FormReset());
  }

  void firstAddressOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("first");  // empty: refused
    QTest::newRow("default") << QStringList{} << "10.10.10.3";
    QTest::newRow("given") << QStringList{"--first-address", "127.0.0.2"} << "127.0.0.2";
    QTest::newRow("leading zeros dropped") << QStringList{"--first-address=192.168.001.010"} << "192.168.1.10";
    QTest::newRow("byte above 255") << QStringList{"--first-address", "10.10.10.256"} << "";
    QTest::newRow("three bytes") << QStringList{"--first-address", "10.10.10"} << "";
    QTest::newRow("name") << QStringList{"--first-address", "localhost"} << "";
    QTest::newRow("unknown option") << QStringList{"--frist-address", "10.0.0.1"} << "";
  }
  void firstAddressOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, first);
    QString message;
    int exitCode = -1;
    const auto options = parseAppOptions(QStringList{"test7700"} + args, message, exitCode);
    if (first.isEmpty()) {
      QVERIFY(!options);
      QCOMPARE(exitCode, 2);
      QVERIFY(!message.isEmpty());
    } else {
      QVERIFY(options);
      QCOMPARE(options->firstAddress, first);
      QVERIFY(options->screenshotFile.isEmpty());
    }
  }
};

QTEST_MAIN(TextTest)
#include "text_test.moc"
