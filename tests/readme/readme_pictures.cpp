// The README's pictures of Test 7700 beside the main window's: each newer
// module panel alone, a strip chart and "Find MMs", from the application's
// own forms over the real library, against the default rack served in this
// process (so the picture can change what the rack measures between scans).
//   q7700-readme-pictures RACK OUTPUT_FOLDER
// Runs on the offscreen platform; serves the rack's addresses (127.0.0.2),
// which scripts/screenshots.sh keeps inside a network namespace of its own.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <string>

#include "gui_support.h"
#include "panels/iom_panel.h"
#include "q7700sim/rack.h"
#include "shell/quiet_offscreen.h"
#include "tools/frm_chart.h"
#include "tools/frm_find_mms.h"
#include "tools/scan_feed.h"

namespace {

constexpr int kAnalogPort = 0, kStrainPort = 4;
constexpr int kSweepBoundMs = 30000;
constexpr int kScanMs = 200;

struct Picture {
  int port;
  const char* file;
};
// The panels that came after the digital and relay ones.
constexpr Picture kPanels[] = {{0, "test7700-panel-7741.png"},
                               {4, "test7700-panel-7746.png"},
                               {5, "test7700-panel-7762.png"},
                               {6, "test7700-panel-7768.png"}};

class Pictures {
 public:
  Pictures(const QString& folder, q7700sim::Simulator& sim, const std::string& address)
      : folder_(folder), sim_(sim), address_(address), app_(Driver::defaultCandidates(), QString::fromStdString(address)) {}

  bool run() {
    auto answer = gui_test::DialogAnswer::keep();  // the suggested address, the rack's MM
    app_.start(*answer);
    mm_ = app_.panel();
    if (mm_ == nullptr) return fail("the MM did not open");
    app_.tick();
    app_.main->showNormal();
    app_.main->resize(1600, 1000);
    return panels() && chart() && findMms();
  }

 private:
  bool fail(const QString& why) {
    QTextStream(stderr) << "q7700-readme-pictures: " << why << "\n";
    return false;
  }

  bool save(QWidget& widget, const QString& file) {
    const QString path = QDir(folder_).absoluteFilePath(file);
    if (!widget.grab().save(path, "PNG")) return fail("could not write " + path);
    QTextStream(stdout) << path << "\n";
    return true;
  }

  bool panels() {
    for (const Picture& picture : kPanels) {
      IomPanel* panel = mm_->iomPanel(picture.port);
      if (panel == nullptr) return fail(QStringLiteral("no panel at port %1").arg(picture.port));
      if (!panel->formVisible()) mm_->TogIomVisible(picture.port);
      panel->prepareForPicture();
    }
    // A few scans with the settings chosen, so every value shown is read with
    // them; the strain gauge converts 6.875 times a second, on real time.
    for (int i = 0; i < 4; ++i) {
      QTest::qWait(kScanMs);
      app_.tick();
    }
    QCoreApplication::processEvents();
    for (const Picture& picture : kPanels)
      if (!save(*mm_->iomPanel(picture.port)->frame(), QString::fromLatin1(picture.file))) return false;
    return true;
  }

  // A K thermocouple warming up and the load cell loaded step by step, one
  // scan a second on the tools' clock over the chart's minute.
  bool chart() {
    QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-60);
    app_.main->setToolClock([&now] {
      now = now.addSecs(1);
      return now;
    });
    const QString mm = QString::fromStdString(address_);
    FrmChart* chart = app_.main->openChart({{mm, kAnalogPort, QStringLiteral("ADC 00")}, {mm, kStrainPort, QStringLiteral("CH 0")}});
    if (chart == nullptr) return fail("no chart window");
    chart->frame()->resize(900, 520);
    for (int i = 0; i < 60; ++i) {
      sim_.command("set 0 ain0 tc K " + std::to_string(20 + 480 * (1 - std::exp(-i / 12.5))));
      sim_.command("set 4 ch0_load " + std::to_string(12.5 * (i / 15)));
      app_.tick();
      QTest::qWait(2);  // the bridge converts in real time
    }
    chart->redraw();
    QTest::qWait(100);  // the chart lays out its axes and legend
    return save(*chart->frame(), QStringLiteral("test7700-chart.png"));
  }

  // The sweep of the rack's /24 from File > Find MMs.
  bool findMms() {
    auto* action = app_.main->findChild<QAction*>(QStringLiteral("MnuFileFindMms"));
    if (action == nullptr) return fail("no File > Find MMs");
    action->trigger();
    FrmFindMms* window = app_.main->findMmsWindow();
    if (window == nullptr) return fail("no Find MMs window");
    auto* network = window->findChild<QLineEdit*>(QStringLiteral("TxtNetwork"));
    auto* find = window->findChild<QPushButton*>(QStringLiteral("BtnFind"));
    if (network == nullptr || find == nullptr) return fail("Find MMs without its controls");
    network->setText(QString::fromStdString(address_.substr(0, address_.rfind('.') + 1)) + QStringLiteral("0/24"));
    QTest::mouseClick(find, Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->finder().running(); }, kSweepBoundMs))
      return fail("the sweep did not end");
    QCoreApplication::processEvents();
    return save(*window, QStringLiteral("test7700-find-mms.png"));
  }

  QString folder_;
  q7700sim::Simulator& sim_;
  std::string address_;
  gui_test::App app_;
  Frm7705* mm_ = nullptr;
};

}  // namespace

int main(int argc, char* argv[]) {
  quiet_offscreen::install();
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: q7700-readme-pictures RACK OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    const q7700sim::RackConfig rack = q7700sim::loadRackFile(argv[1]);
    q7700sim::Simulator sim(rack);
    Pictures pictures(QString::fromLocal8Bit(argv[2]), sim, rack.mms.at(0).address);
    return pictures.run() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "q7700-readme-pictures: %s\n", error.what());
    return 1;
  }
}
