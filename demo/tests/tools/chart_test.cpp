// The strip charts: a series' ring stays within its capacity and its lines
// split at gaps and keep each slice's extremes; the chart opened from the
// analog panel's context menu plots the thermocouple in °C on an axis of
// that unit, shows a gap while the module does not answer, freezes on
// "Pause" and on a zoom while the rings go on filling, starts a new line on
// another unit, and "Save image" writes a PNG. It also leaves the picture
// of a chart of a simulated thermocouple and load cell beside the test
// executable.
#include <QChart>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>

#include "panels/iom_panel.h"
#include "quick_silence.h"
#include "tool_support.h"
#include "tools/frm_chart.h"

using namespace gui_test;
using tool_test::SteppingClock;

namespace {
constexpr int kPort = 0;
constexpr int k10V = 2;
constexpr int kK = 8;

int points(const std::vector<QList<QPointF>>& lines) {
  int n = 0;
  for (const auto& l : lines) n += static_cast<int>(l.size());
  return n;
}

void choose(QComboBox* list, int code) {
  QTest::keyClick(list, Qt::Key_Home);
  for (int k = 0; k < code; ++k) QTest::keyClick(list, Qt::Key_Down);
}
}  // namespace

class ChartTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
  ManualClock clock;  // the application's: its probe interval passes when the test says
  IomPanel* analog = nullptr;

  // A 7741 with a K thermocouple on input 0 and a J one on input 1; the
  // chart of input 0 (and 1) opened from the panel's context menu.
  FrmChart* open(const QStringList& channels = {QStringLiteral("ADC 00")}) {
    q7700sim::ModuleConfig m = module(kPort, 7741, 0x0102);
    m.settings = {{"ain0", "tc K 500.0"}, {"ain1", "tc J 150.0"}, {"board_temp", "25.0"}};
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {m})});
    app = std::make_unique<App>(QuickSilence::table(), clock);
    if (app->startOn(0) == nullptr) return nullptr;
    app->tick();
    analog = app->panel()->iomPanel(kPort);
    app->panel()->TogIomVisible(kPort);
    choose(control<QComboBox>(analog, indexed("ComboInType", 0)), kK);
    choose(control<QComboBox>(analog, indexed("ComboInType", 1)), kK - 1);
    app->main->setToolClock(SteppingClock{QDateTime::currentDateTimeUtc().addSecs(-60), 500});

    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), analog->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(analog, &click);
    auto* menu = analog->findChild<QMenu*>(QStringLiteral("MnuPanelContext"));
    if (menu == nullptr || !menu->isVisible()) return nullptr;
    auto* plot = menu->findChild<QAction*>(QStringLiteral("MnuPanelPlot"));
    if (plot == nullptr) return nullptr;
    menu->close();
    plot->trigger();
    FrmChooseChannels* dialog = tool_test::channelDialog(*app);
    if (dialog == nullptr) return nullptr;
    if (dialog->chosen().size() != 1) return nullptr;  // the panel's first channel comes ticked
    tool_test::tickAndConfirm(*dialog, QStringLiteral("7741"), channels);
    return app->main->findChild<FrmChart*>();
  }

 private slots:
  void cleanup() {
    QuickSilence::reset();
    app.reset();
    rack.reset();
  }

  void aRingKeepsItsCapacity() {
    SampleRing ring(1000);
    for (int i = 0; i < 2500; ++i) ring.push(i, i * 2.0);
    QCOMPARE(ring.size(), std::size_t{1000});
    QCOMPARE(ring.at(0).t, 1500.0);
    QCOMPARE(ring.at(999).v, 4998.0);
    QCOMPARE(ring.firstAtOrAfter(1999.5), std::size_t{500});
    ring.pushGap(2500);
    ring.pushGap(2501);  // one gap for a run of missing values
    QCOMPARE(ring.size(), std::size_t{1000});
    QVERIFY(std::isnan(ring.at(999).v));
    QCOMPARE(ring.at(998).v, 4998.0);
  }

  void linesSplitAtGapsAndKeepExtremes() {
    SampleRing ring(100000);
    for (int i = 0; i < 50000; ++i) {
      if (i == 30000) ring.pushGap(i);
      ring.push(i, i == 12345 ? 99.0 : (i == 40000 ? -99.0 : std::sin(i / 1000.0)));
    }
    const std::vector<QList<QPointF>> lines = chartLines(ring, 0, 50000, 200);
    QCOMPARE(lines.size(), std::size_t{2});
    QVERIFY(points(lines) <= 4 * 200);
    QVERIFY(lines[0].contains(QPointF(12345, 99.0)));
    QVERIFY(lines[1].contains(QPointF(40000, -99.0)));
    QCOMPARE(lines[0].back().x(), 29999.0);
    QCOMPARE(lines[1].front().x(), 30000.0);
    for (const auto& line : lines)
      for (qsizetype k = 1; k < line.size(); ++k) QVERIFY(line[k].x() > line[k - 1].x());
    // Only the window is drawn.
    const auto tail = chartLines(ring, 45000, 50000, 200);
    QCOMPARE(tail.size(), std::size_t{1});
    QVERIFY(tail[0].front().x() >= 45000);
  }

  void theThermocoupleIsPlottedWithItsUnitAndGaps() {
    FrmChart* chart = open();
    QVERIFY(chart != nullptr);
    QCOMPARE(chart->seriesCount(), std::size_t{1});
    QVERIFY(chart->formVisible());
    for (int i = 0; i < 5; ++i) app->tick();
    QCOMPARE(chart->ring(0).size(), std::size_t{5});
    chart->redraw();
    QCOMPARE(chart->axisOf(0)->titleText(), QStringLiteral("°C"));
    QCOMPARE(chart->lines(0).size(), std::size_t{1});
    QCOMPARE(chart->lines(0)[0]->count(), 5);
    const double shown = chart->ring(0).at(4).v;
    QVERIFY2(std::abs(shown - 500) < 3, qPrintable(QString::number(shown)));
    QVERIFY(chart->axisOf(0)->min() < shown && chart->axisOf(0)->max() > shown);

    // The MM stops answering: its tick times out, the next ones are skipped
    // (one gap) until it answers its probe again; then a new line begins.
    const int hbd = app->panel()->link().hbd();
    rack->mm(0).setOffline(true);
    QuickSilence::setShort(hbd, true);
    app->tick();
    app->tick();
    QCOMPARE(chart->ring(0).size(), std::size_t{6});
    rack->mm(0).setOffline(false);
    QuickSilence::setShort(hbd, false);
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(MmLink::kProbeInterval), app->tick(), chart->ring(0).size() > 6),
                             4 * MmLink::kTimeoutMs);
    app->tick();
    chart->redraw();
    QCOMPARE(chart->lines(0).size(), std::size_t{2});
    const int after = static_cast<int>(chart->ring(0).size()) - 6;  // five values and the gap before
    QCOMPARE(chart->lines(0)[1]->count(), after);

    // Paused, the picture stands while the ring fills.
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnPause")), Qt::LeftButton);
    QVERIFY(chart->paused());
    app->tick();
    chart->redraw();
    QCOMPARE(chart->lines(0)[1]->count(), after);
    QCOMPARE(chart->ring(0).size(), std::size_t(6 + after + 1));
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnPause")), Qt::LeftButton);
    QCOMPARE(chart->lines(0)[1]->count(), after + 1);
    // A zoom pauses it too.
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnZoomIn")), Qt::LeftButton);
    QVERIFY(chart->paused());
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnPause")), Qt::LeftButton);

    // Another input type: another unit, a line of its own.
    choose(control<QComboBox>(analog, indexed("ComboInType", 0)), k10V);
    app->tick();
    chart->redraw();
    QCOMPARE(chart->axisOf(0)->titleText(), QStringLiteral("V"));
    QCOMPARE(chart->ring(0).size(), std::size_t{1});

    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("chart.png"));
    FileChoice::setNextName(picture);
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnSaveImage")), Qt::LeftButton);
    QImage saved(picture);
    QVERIFY(!saved.isNull());
    QVERIFY(saved.width() >= 640);
    QVERIFY(app->messages().isEmpty());
  }

  // A stretch in which the window did not scan at all (a blocked tick, a
  // suspended machine) is a gap, not a straight line from the last value.
  void aLateScanStartsANewLine() {
    FrmChart chart({ChannelKey{QStringLiteral("127.0.0.9"), 0, QStringLiteral("CH 0")}});
    ScanValues values;
    values.setChannels({{QStringLiteral("CH 0"), QStringLiteral("V"), 1.0}});
    const std::vector<ScanModule> modules{{QStringLiteral("127.0.0.9"), 0, 7746, &values}};
    Driver unbound;
    MmLink link(unbound, 0);  // counts scan ticks only; nothing is sent
    const auto scanAt = [&](double ms) {
      link.beginTick();
      values.markRead(link);
      chart.addScan(ms, modules, 100);
    };
    for (const double ms : {1000.0, 1100.0, 1200.0}) scanAt(ms);
    scanAt(12200.0);  // 11 s later
    scanAt(12300.0);
    chart.redraw();
    QCOMPARE(chart.ring(0).size(), std::size_t{6});  // three, the gap, two
    QVERIFY(std::isnan(chart.ring(0).at(3).v));
  }

  // The picture of docs/screenshots/: a thermocouple warming up and a load
  // cell loaded step by step, over a minute.
  void aPictureOfAThermocoupleAndALoadCell() {
    q7700sim::ModuleConfig analog = module(kPort, 7741, 0x0102);
    analog.settings = {{"ain0", "tc K 20.0"}, {"board_temp", "25.0"}};
    q7700sim::ModuleConfig bridge = module(4, 7746);
    bridge.settings = {{"ch0_sensitivity", "2.0"}, {"ch0_rated_load", "100.0"}, {"ch0_load", "0"}, {"noise_uv", "0.2"}};
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {analog, bridge})});
    app = std::make_unique<App>();
    QVERIFY(app->startOn(0) != nullptr);
    app->tick();
    app->messages();  // the strain-gauge panel's warning about its blank EEPROM
    choose(control<QComboBox>(app->panel()->iomPanel(kPort), indexed("ComboInType", 0)), kK);
    QComboBox* rate = control<QComboBox>(app->panel()->iomPanel(4), indexed("cmbMode", 0));
    QTest::keyClick(rate, Qt::Key_Home);  // the fastest conversions
    app->main->setToolClock(SteppingClock{QDateTime::currentDateTimeUtc().addSecs(-60), 500});
    FrmChart* chart = app->main->openChart({{loopback(0), kPort, QStringLiteral("ADC 00")}, {loopback(0), 4, QStringLiteral("CH 0")}});
    chart->frame()->resize(900, 520);
    for (int i = 0; i < 120; ++i) {
      rack->mm(0).configure(kPort, "ain0", "tc K " + std::to_string(20 + 480 * (1 - std::exp(-i / 25.0))));
      rack->mm(0).configure(4, "ch0_load", std::to_string(12.5 * (i / 30)));
      app->tick();
      QTest::qWait(2);  // the bridge converts in real time
    }
    chart->redraw();
    QCOMPARE(chart->lines(0).size(), std::size_t{1});
    QCOMPARE(chart->axisOf(1)->titleText(), QStringLiteral("eng. units"));
    QTest::qWait(100);  // the chart lays out its axes and legend
    const QString picture = QCoreApplication::applicationDirPath() + QStringLiteral("/test7700-chart-thermocouple-load-cell.png");
    FileChoice::setNextName(picture);
    QTest::mouseClick(control<QPushButton>(chart, QStringLiteral("BtnSaveImage")), Qt::LeftButton);
    QVERIFY(!QImage(picture).isNull());
  }
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"
