// What the panels offer the tools, and the CSV log: the analog and digital
// panels offer what their sweep read in the units of the chosen input types,
// without a datagram more; "File > Log to CSV ..." writes one row per chosen
// value and scan with its UTC time stamp, MM, port, model, channel, value and
// unit, nothing for an MM that does not answer, shows the file and the row
// count in the status bar, and stops on "Stop logging". A file that cannot
// be written stops the log with a message, never the scan.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <sys/resource.h>

#include "tool_support.h"
#include "panels/iom_panel.h"
#include "tools/csv_log.h"

using namespace gui_test;
using tool_test::SteppingClock;

namespace {
constexpr int kK = 8;       // input type codes of the analog panel
constexpr int k10V = 2;

QStringList lines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}  // namespace

class ScanLogTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;

  // MM 0: a 7741 at port 0 (a K thermocouple at 500 °C on input 0, 1.234567 V
  // on input 3), a 7729 at 2 and a relay module at 7; MM 1: a 7727 at 1.
  void open() {
    q7700sim::ModuleConfig analog = module(0, 7741, 0x0102);
    analog.settings = {{"ain0", "tc K 500.0"}, {"ain3", "volts 1.234567"}, {"noise", "0"}};
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {analog, module(2, 7729), module(7, 7785)}), mmAt(1, {module(1, 7727)})});
    app = std::make_unique<App>();
    QVERIFY(app->startOn(0) != nullptr);
    auto second = DialogAnswer::type(loopback(1));
    app->newMM(*second);
    QCOMPARE(app->main->mmCount(), 2);
    app->tick();
    auto* types0 = control<QComboBox>(app->panel(0)->iomPanel(0), indexed("ComboInType", 0));
    auto* types3 = control<QComboBox>(app->panel(0)->iomPanel(0), indexed("ComboInType", 3));
    for (const auto& [list, code] : {std::pair<QComboBox*, int>{types0, kK}, std::pair<QComboBox*, int>{types3, k10V}}) {
      QTest::keyClick(list, Qt::Key_Home);
      for (int k = 0; k < code; ++k) QTest::keyClick(list, Qt::Key_Down);
    }
    rack->mm(0).setInputs(2, {0x05, 0x80});
    app->main->setToolClock(SteppingClock{QDateTime(QDate(2026, 12, 22), QTime(9, 30), Qt::UTC), 100});
  }
  const ScanModule* find(const std::vector<ScanModule>& modules, int mm, int port) {
    for (const ScanModule& m : modules)
      if (m.mmAddress == loopback(mm) && m.port == port) return &m;
    return nullptr;
  }
  void startLog(const QString& path, const QStringList& analog, const QStringList& digital) {
    control<QAction>(app->main.get(), QStringLiteral("MnuFileLogCsv"))->trigger();
    FrmChooseChannels* dialog = tool_test::channelDialog(*app);
    QVERIFY(dialog != nullptr);
    control<QLineEdit>(dialog, QStringLiteral("TxtFile"))->setText(path);
    auto* tree = control<QTreeWidget>(dialog, QStringLiteral("TreChannels"));
    for (int m = 0; m < tree->topLevelItemCount(); ++m) {
      QTreeWidgetItem* top = tree->topLevelItem(m);
      const QStringList& names = top->text(0).startsWith(QStringLiteral("7741")) ? analog : digital;
      for (int c = 0; c < top->childCount(); ++c)
        if (names.contains(top->child(c)->text(0))) top->child(c)->setCheckState(0, Qt::Checked);
    }
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("BtnOK")), Qt::LeftButton);
  }

 private slots:
  void init() { QVERIFY(dir.isValid()); }
  void cleanup() {
    app.reset();
    rack.reset();
  }

  void thePanelsOfferWhatTheirSweepRead() {
    open();
    app->tick();
    const std::vector<ScanModule> modules = app->main->scanModules();
    QCOMPARE(modules.size(), std::size_t{3});  // the relay panel reads nothing and offers nothing
    const ScanModule* analog = find(modules, 0, 0);
    QVERIFY(analog != nullptr);
    QCOMPARE(analog->model, std::int16_t{7741});
    QVERIFY(analog->values->readThisTick());
    const auto& ch = analog->values->channels();
    QVERIFY(ch.size() >= 16);
    QCOMPARE(ch[0].name, QStringLiteral("ADC 00"));
    QCOMPARE(ch[0].unit, QStringLiteral("°C"));
    QVERIFY2(std::abs(ch[0].value - 500.0) < 3, qPrintable(QString::number(ch[0].value)));
    QCOMPARE(ch[3].unit, QStringLiteral("V"));
    QVERIFY(std::abs(ch[3].value - 1.234567) < 0.001);
    QCOMPARE(ch[1].unit, QStringLiteral("counts"));
    for (std::size_t i = 16; i < ch.size(); ++i) QCOMPARE(ch[i].unit, QStringLiteral("V"));

    const ScanModule* digital = find(modules, 0, 2);
    QVERIFY(digital != nullptr);
    std::vector<double> inputs;
    for (const auto& c : digital->values->channels()) inputs.push_back(c.value);
    QCOMPARE(inputs.size(), std::size_t{16});
    QCOMPARE(digital->values->channels()[15].name, QStringLiteral("In 15"));
    QCOMPARE(inputs, (std::vector<double>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));

    // Read with the scan: a log and a chart of them add no datagram to a tick.
    Traffic traffic(*rack->sim);
    app->tick();
    const auto plain = traffic.datagrams().size();
    startLog(dir.filePath(QStringLiteral("traffic.csv")), {QStringLiteral("ADC 00")}, {QStringLiteral("In 00")});
    app->main->openChart({{loopback(0), 0, QStringLiteral("ADC 00")}});
    traffic.clear();
    app->tick();
    QCOMPARE(traffic.datagrams().size(), plain);
    QCOMPARE(app->main->csvLog()->rows(), qint64{3});
  }

  void theStrainGaugeAndCounterPanelsOfferTheirReadings() {
    q7700sim::ModuleConfig bridge = module(4, 7746);
    bridge.settings = {{"ch0_sensitivity", "2.0"}, {"ch0_rated_load", "100.0"}, {"ch0_load", "12.5"}};
    q7700sim::ModuleConfig counter = module(5, 7762);
    counter.settings = {{"ch1_source", "signal"}, {"ch1_frequency", "1000"}};
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {bridge, counter})});
    app = std::make_unique<App>();
    QVERIFY(app->startOn(0) != nullptr);
    app->tick();
    app->messages();  // the strain-gauge panel's warning about its blank EEPROM
    app->tick();
    const std::vector<ScanModule> modules = app->main->scanModules();
    QCOMPARE(modules.size(), std::size_t{2});
    const ScanModule* strain = find(modules, 0, 4);
    QVERIFY(strain != nullptr && strain->values->readThisTick());
    QCOMPARE(strain->values->channels().size(), std::size_t{4});
    QCOMPARE(strain->values->channels()[3].name, QStringLiteral("CH 3"));
    QCOMPARE(strain->values->channels()[0].unit, QStringLiteral("eng. units"));
    QVERIFY(std::isfinite(strain->values->channels()[0].value));
    const ScanModule* counts = find(modules, 0, 5);
    QVERIFY(counts != nullptr && counts->values->readThisTick());
    QCOMPARE(counts->values->channels().size(), std::size_t{8});
    for (int c = 0; c < 4; ++c) {
      const auto& channel = counts->values->channels()[static_cast<std::size_t>(c)];
      QCOMPARE(channel.name, QStringLiteral("Counts %1").arg(c));
      // The value the panel shows.
      QCOMPARE(QString::number(channel.value, 'f', 0),
               control<QLabel>(app->panel()->iomPanel(5), indexed("LblLatchedCounts", c))->text());
    }
    // Both panels offer "Plot ..." on their context menu; the strain gauge also its calibration backup.
    for (int port : {4, 5}) QVERIFY(app->panel()->iomPanel(port)->findChild<QAction*>(QStringLiteral("MnuPanelPlot")));
    QVERIFY(app->panel()->iomPanel(4)->findChild<QAction*>(QStringLiteral("MnuPanelRestoreCal")));
  }

  void theLogHasARowPerChosenValueAndScan() {
    open();
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    startLog(path, {QStringLiteral("ADC 00"), QStringLiteral("ADC 03")}, {QStringLiteral("In 00"), QStringLiteral("In 02")});
    QVERIFY(app->main->csvLog() != nullptr);
    app->tick();
    app->tick();
    QStringList rows = lines(path);
    QCOMPARE(rows.size(), 1 + 2 * 6);
    QCOMPARE(rows[0], QStringLiteral("time,mm,port,model,channel,value,unit"));
    QCOMPARE(rows[1].section(',', 0, 0), QStringLiteral("2026-12-22T09:30:00.000Z"));
    QCOMPARE(rows[1].section(',', 1), QStringLiteral("%1,0,7741,ADC 00,%2,°C").arg(loopback(0), rows[1].section(',', 5, 5)));
    QVERIFY2(std::abs(rows[1].section(',', 5, 5).toDouble() - 500) < 3, qPrintable(rows.join('\n')));
    QCOMPARE(rows[2].section(',', 4), QStringLiteral("ADC 03,%1,V").arg(rows[2].section(',', 5, 5)));
    QCOMPARE(rows[4].section(',', 0), QStringLiteral("2026-12-22T09:30:00.000Z,%1,2,7729,In 02,1,").arg(loopback(0)));
    QCOMPARE(rows[5].section(',', 1), QStringLiteral("%1,1,7727,In 00,0,").arg(loopback(1)));
    QCOMPARE(rows[7].section(',', 0, 0), QStringLiteral("2026-12-22T09:30:00.100Z"));
    QCOMPARE(control<QLabel>(app->main.get(), QStringLiteral("LblLogStatus"))->text(),
             QStringLiteral("Logging to %1: 12 rows").arg(path));

    // MM 1 stops answering: its tick times out, the next is skipped; neither logs a row of it.
    rack->mm(1).setOffline(true);
    app->tick();
    app->tick();
    rows = lines(path);
    QCOMPARE(rows.size(), 1 + 12 + 2 * 4);
    for (const QString& row : rows.mid(13)) QCOMPARE(row.section(',', 1, 1), loopback(0));

    control<QAction>(app->main.get(), QStringLiteral("MnuFileStopLog"))->trigger();
    QVERIFY(app->main->csvLog() == nullptr);
    QVERIFY(!control<QAction>(app->main.get(), QStringLiteral("MnuFileStopLog"))->isEnabled());
    QVERIFY(app->main->statusBar()->isHidden());
    app->tick();
    QCOMPARE(lines(path).size(), rows.size());
    QVERIFY(app->messages().isEmpty());
  }

  void aFileThatCannotBeOpenedStartsNoLog_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder") << "/nonexistent-test7700/run.csv" << "No such file or directory";
    QTest::newRow("disk full") << "/dev/full" << "No space left on device";
  }
  void aFileThatCannotBeOpenedStartsNoLog() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    open();
    startLog(path, {QStringLiteral("ADC 00")}, {});
    QVERIFY(app->main->csvLog() == nullptr);
    const QList<MessageBox::Shown> shown = app->messages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.front().title, QStringLiteral("Log to CSV"));
    QVERIFY2(shown.front().text.startsWith(QStringLiteral("Cannot write %1: ").arg(path)) &&
                 shown.front().text.contains(reason),
             qPrintable(shown.front().text));
    // The dialog stays open with the file and the ticked channel as they were;
    // another file then starts the log with them.
    FrmChooseChannels* dialog = tool_test::channelDialog(*app);
    QVERIFY(dialog != nullptr && dialog->isVisible());
    auto* file = control<QLineEdit>(dialog, QStringLiteral("TxtFile"));
    QCOMPARE(file->text(), path);
    QVERIFY(!file->toolTip().isEmpty());  // marked as refused
    QCOMPARE(dialog->chosen().size(), std::size_t{1});
    file->setText(dir.filePath(QStringLiteral("second.csv")));
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("BtnOK")), Qt::LeftButton);
    QVERIFY(app->main->csvLog() != nullptr);
    QCOMPARE(app->main->csvLog()->path(), dir.filePath(QStringLiteral("second.csv")));
    QVERIFY(app->messages().isEmpty());
  }

  void aWriteThatFailsStopsTheLogNotTheScan() {
    open();
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    startLog(path, {QStringLiteral("ADC 00")}, {});
    QVERIFY(app->main->csvLog() != nullptr);
    app->tick();
    // The disk fills up: files may not grow past what they hold now.
    const auto size = static_cast<rlim_t>(QFileInfo(path).size());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &old); });
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit full{size, old.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    Traffic traffic(*rack->sim);
    app->tick();
    QVERIFY(app->main->csvLog() == nullptr);
    QVERIFY(!control<QAction>(app->main.get(), QStringLiteral("MnuFileStopLog"))->isEnabled());
    QList<MessageBox::Shown> shown;
    QTRY_VERIFY((shown += app->messages(), !shown.isEmpty()));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.front().text.startsWith(QStringLiteral("Cannot write %1: ").arg(path)) &&
                 shown.front().text.endsWith(QStringLiteral("Logging has stopped; the scan goes on.")),
             qPrintable(shown.front().text));
    // The scan went on in that tick and goes on after it.
    const auto inTick = traffic.datagrams().size();
    QVERIFY(inTick > 0);
    app->tick();
    QVERIFY(traffic.datagrams().size() > inTick);
    QCOMPARE(lines(path).size(), 2);  // the header and the first scan's row
  }

  void aFieldIsQuotedOnlyWhenItMustBe_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "ADC 00" << "ADC 00";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line end") << "a\nb" << "\"a\nb\"";
  }
  void aFieldIsQuotedOnlyWhenItMustBe() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvLog::field(text), field);
  }
};

QTEST_MAIN(ScanLogTest)
#include "scan_log_test.moc"
