// Calibration backups from the panels' context menus: the 7741's EEPROM
// image and the 7746's calibrations are saved with the module's identity;
// a restore lists what it changes, writes only the differing EEPROM bytes
// (ascending, the checksum last) or the differing channels, then offers the
// 7741's reset that loads the image; a file of another model, or one the
// module already holds, writes nothing.
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "panel_bench.h"
#include "panels/iom_panel.h"
#include "tool_support.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {
constexpr int kAnalogPort = 3;
constexpr int kBridgePort = 4;
constexpr std::uint8_t kWriteEeprom = 0x0E;

QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}
}  // namespace

class CalibrationBackupTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Bench> bench;

  void open() {
    bench = std::make_unique<Bench>(std::vector{module(kAnalogPort, 7741, 0x0102), module(kBridgePort, 7746)});
    QVERIFY(bench->ready());
    bench->app.messages();  // the strain-gauge panel's warning about its blank EEPROM
  }
  IomPanel* panel(int port) { return bench->mm->iomPanel(port); }
  void menu(int port, const char* entry, const QString& file) {
    FileChoice::setNextName(file);
    QAction* action = panel(port)->findChild<QAction*>(QLatin1String(entry));
    QVERIFY2(action != nullptr, entry);
    action->trigger();
  }
  std::vector<int> writtenAddresses() {
    std::vector<int> out;
    for (const Bytes& w : bench->wire.commands(kAnalogPort, kWriteEeprom)) out.push_back(w[1]);
    return out;
  }

 private slots:
  void init() { QVERIFY(dir.isValid()); }
  void cleanup() { bench.reset(); }

  void theAnalogImageIsRestoredByteForByteAndTheResetOffered() {
    open();
    const QString path = dir.filePath(QStringLiteral("7741.json"));
    menu(kAnalogPort, "MnuPanelSaveCal", path);
    const QJsonObject saved = readJson(path);
    QCOMPARE(saved[QStringLiteral("model")].toInt(), 7741);
    QCOMPARE(saved[QStringLiteral("mm")].toString(), gui_test::loopback(0));
    QCOMPARE(saved[QStringLiteral("port")].toInt(), kAnalogPort);
    QCOMPARE(saved[QStringLiteral("firmware")].toString(), QStringLiteral("1.02"));
    QVERIFY(QDateTime::fromString(saved[QStringLiteral("date")].toString(), Qt::ISODate).isValid());
    QCOMPARE(saved[QStringLiteral("eeprom")].toArray().size(), 85);
    const QString dac3 = saved[QStringLiteral("fields")].toObject()[QStringLiteral("Dac 3 Offset")].toString();

    // The user edits the module's DAC 3 offset through the panel.
    QWidget* analog = panel(kAnalogPort);
    bench->mm->TogIomVisible(kAnalogPort);
    auto* box = control<QLineEdit>(analog, indexed("TxtEEdacOffset", 3));
    // Both bytes of the offset change from a positive value or 0 to -5.
    const QString edited = dac3.startsWith(QLatin1Char('-')) ? QStringLiteral("5") : QStringLiteral("-5");
    box->setText(edited);
    QTest::mouseClick(control<QPushButton>(analog, QStringLiteral("BtnWriteEeprom")), Qt::LeftButton);
    QVERIFY(!writtenAddresses().empty());
    bench->wire.clear();

    MessageBox::setNextAnswer(true);  // restore
    MessageBox::setNextAnswer(true);  // reset the module
    menu(kAnalogPort, "MnuPanelRestoreCal", path);
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].text.contains(QStringLiteral("Dac 3 Offset: %1 -> %2").arg(edited, dac3)), qPrintable(shown[0].text));
    QVERIFY(shown[0].text.contains(QStringLiteral("3 bytes would be written")));
    QVERIFY(shown[1].text.endsWith(QStringLiteral("Reset the module now?")));
    QCOMPARE(writtenAddresses(), (std::vector<int>{38, 39, 84}));
    QVERIFY2(bench->wire.commands(kAnalogPort, 0xF1).size() == 1, "the module was not reset");
    QCOMPARE(box->text(), dac3);  // the reset read the EEPROM again

    // Restored, the module holds the file: nothing more to write.
    bench->wire.clear();
    menu(kAnalogPort, "MnuPanelRestoreCal", path);
    QCOMPARE(bench->app.messages(), (QList<MessageBox::Shown>{{QStringLiteral("Restore calibration"),
                                                              QStringLiteral("The module already holds this calibration.")}}));
    QVERIFY(writtenAddresses().empty());
  }

  void aRestoreAnsweredNoOrOfAnotherModelWritesNothing() {
    open();
    const QString analogFile = dir.filePath(QStringLiteral("a.json"));
    const QString bridgeFile = dir.filePath(QStringLiteral("b.json"));
    menu(kAnalogPort, "MnuPanelSaveCal", analogFile);
    menu(kBridgePort, "MnuPanelSaveCal", bridgeFile);
    bench->wire.clear();

    menu(kAnalogPort, "MnuPanelRestoreCal", bridgeFile);
    QCOMPARE(bench->app.messages(),
             (QList<MessageBox::Shown>{{QStringLiteral("Restore calibration"),
                                        QStringLiteral("%1 holds the calibration of a 7746; this module is a 7741. Nothing was written.")
                                            .arg(bridgeFile)}}));
    QVERIFY(writtenAddresses().empty());

    // A changed image, and the user says No to the restore.
    QJsonObject changed = readJson(analogFile);
    QJsonArray bytes = changed[QStringLiteral("eeprom")].toArray();
    bytes[12] = (bytes[12].toInt() + 1) % 256;
    changed[QStringLiteral("eeprom")] = bytes;
    QFile file(analogFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(changed).toJson());
    file.close();
    menu(kAnalogPort, "MnuPanelRestoreCal", analogFile);
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(QStringLiteral("10V std: ")), qPrintable(shown[0].text));
    QVERIFY(writtenAddresses().empty());
  }

  void theBridgeCalibrationsAreRestoredForTheChannelsThatDiffer() {
    open();
    const QString path = dir.filePath(QStringLiteral("7746.json"));
    menu(kBridgePort, "MnuPanelSaveCal", path);
    const QJsonArray channels = readJson(path)[QStringLiteral("channels")].toArray();
    QCOMPARE(channels.size(), 4);
    QCOMPARE(readJson(path)[QStringLiteral("model")].toInt(), 7746);

    // A zero registered on channel 1 moves its offset; the panel's Save keeps it in the module.
    QWidget* bridge = panel(kBridgePort);
    bench->mm->TogIomVisible(kBridgePort);
    QTest::mouseClick(control<QPushButton>(bridge, indexed("btnZero", 1)), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(bridge, QStringLiteral("btnCalSave")), Qt::LeftButton);
    const DriverApi& api = bench->app.driver.api();
    const auto hbd = static_cast<std::uint32_t>(bench->mm->link().hbd());
    const double zeroed = api.M7746_GetOffset(hbd, kBridgePort, 1);
    QVERIFY(zeroed != channels[1].toObject()[QStringLiteral("offset")].toDouble());

    MessageBox::setNextAnswer(true);
    menu(kBridgePort, "MnuPanelRestoreCal", path);
    const QList<MessageBox::Shown> shown = bench->app.messages();
    QCOMPARE(shown.size(), 2);
    // Only the field that changes is listed: the zero moved channel 1's offset, not its scale or tare.
    QVERIFY2(shown[0].text.contains(QStringLiteral("CH 1: offset ")) && !shown[0].text.contains(QStringLiteral("CH 0:")) &&
                 !shown[0].text.contains(QStringLiteral("CH 2:")) && !shown[0].text.contains(QStringLiteral("scale")) &&
                 !shown[0].text.contains(QStringLiteral("tare")),
             qPrintable(shown[0].text));
    QCOMPARE(shown[1].text, QStringLiteral("1 channel restored and saved in the module."));
    for (std::uint8_t c = 0; c < 4; ++c)
      QCOMPARE(api.M7746_GetOffset(hbd, kBridgePort, c), channels[c].toObject()[QStringLiteral("offset")].toDouble());
    // Saved in the module: its own restore brings back the file's values.
    QCOMPARE(api.M7746_RestoreCalibrations(hbd, kBridgePort, 100, 1), 0u);
    QCOMPARE(api.M7746_GetOffset(hbd, kBridgePort, 1), channels[1].toObject()[QStringLiteral("offset")].toDouble());
  }
};

QTEST_MAIN(CalibrationBackupTest)
#include "calibration_backup_test.moc"
