// The scan tick of Test 7700, headless: the application's main window on the
// offscreen platform over 1 and 8 simulated MMs with 16 digital and relay
// modules each, every panel created and loaded, and the tick run as its
// timer runs it (registration, MM status, interlocks, every panel's sweep,
// the COM polls), without and with a strip chart of 16 channels open; and
// one redraw of a chart whose rings hold ten minutes at the fastest scan.
// Everything stays on loopback.
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "forms/message_box.h"
#include "link/driver.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "shell/frm7705.h"
#include "shell/frm_main.h"
#include "shell/frm_new7705.h"
#include "tools/frm_chart.h"
#include "tools/scan_feed.h"

namespace {

constexpr int kMaxMms = FrmMain::kMaxMMs;
// The row asked for beside them; the window holds at most kMaxMms, so it
// says so rather than measure something else.
constexpr int kManyMms = 32;
constexpr int kModulesPerMm = 16;
// Digital modules with PWM and relays, as a rack of digital I/O would carry them.
constexpr std::array<int, 4> kModels{7723, 7727, 7729, 7785};

std::unique_ptr<q7700sim::Simulator>& simulator() {
  static std::unique_ptr<q7700sim::Simulator> sim;
  return sim;
}
std::atomic<long> datagrams{0};

void startRack() {
  q7700sim::RackConfig rack;
  for (int i = 0; i < kMaxMms; ++i) {
    q7700sim::MmConfig mm;
    mm.address = q7700sim::testing::loopbackAddress(i);
    for (int port = 0; port < kModulesPerMm; ++port) {
      q7700sim::ModuleConfig module;
      module.port = port;
      module.model = kModels[static_cast<std::size_t>(port) % kModels.size()];
      mm.modules.push_back(module);
    }
    rack.mms.push_back(mm);
  }
  simulator() = std::make_unique<q7700sim::Simulator>(rack);
  simulator()->setObserver([](const q7700sim::Incoming&) { ++datagrams; });
}

// Types the address into the next "Open MM" dialog and presses OK.
void answerNextDialog(const QString& address) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, address] {
    auto* dialog = qobject_cast<FrmNew7705*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->findChild<QLineEdit*>(QStringLiteral("TxtDotAdrs"))->setText(address);
    dialog->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
    poll->deleteLater();
  });
  poll->start(5);
}

QString address(int index) { return QString::fromStdString(q7700sim::testing::loopbackAddress(index)); }

// The application with `mms` MMs open, its scan timer stopped so that the
// benchmark runs the ticks, and one tick run so every panel exists.
class ScanRig {
 public:
  explicit ScanRig(int mms) : main_(driver_, address(0)) {
    answerNextDialog(address(0));
    main_.Form_Load();
    auto* newMm = main_.findChild<QAction*>(QStringLiteral("MnuFileNewMM"));
    for (int i = 1; i < mms; ++i) {
      answerNextDialog(address(i));
      newMm->trigger();
    }
    main_.ScanDisable();
    main_.Timer1_Timer();
  }
  ~ScanRig() { main_.close(); }

  bool ready(int mms) const {
    if (main_.mmCount() != mms) return false;
    for (int i = 0; i < mms; ++i)
      for (int port = 0; port < kModulesPerMm; ++port)
        if (main_.mmPanel(i)->iomPanel(port) == nullptr) return false;
    return true;
  }
  void tick() { main_.Timer1_Timer(); }
  FrmMain& main() { return main_; }

 private:
  Driver driver_;
  FrmMain main_;
};

// The 16 inputs of the 7729 at port 2 of the first MM.
std::vector<ChannelKey> chartChannels(int count) {
  std::vector<ChannelKey> keys;
  for (int i = 0; i < count; ++i) keys.push_back({address(0), 2, QStringLiteral("In %1").arg(i, 2, 10, QLatin1Char('0'))});
  return keys;
}

// state.range(1): the channels of a chart open during the ticks (0: none).
void BM_ScanTick(benchmark::State& state) {
  const int mms = static_cast<int>(state.range(0));
  const int series = static_cast<int>(state.range(1));
  if (mms > kMaxMms) {
    state.SkipWithError(("not run: the application opens at most " + std::to_string(kMaxMms) + " MMs").c_str());
    return;
  }
  ScanRig rig(mms);
  if (!rig.ready(mms)) {
    state.SkipWithError("the application did not open every MM with all its panels");
    return;
  }
  FrmChart* chart = series > 0 ? rig.main().openChart(chartChannels(series)) : nullptr;
  const long before = datagrams.load();
  for (auto _ : state) rig.tick();
  state.counters["datagrams_per_tick"] =
      static_cast<double>(datagrams.load() - before) / static_cast<double>(state.iterations());
  state.counters["modules"] = mms * kModulesPerMm;
  state.counters["chart_series"] = series;
  if (chart != nullptr && chart->ring(0).size() != std::min<std::size_t>(static_cast<std::size_t>(state.iterations()), FrmChart::kRingCapacity))
    state.SkipWithError("the chart missed samples");
}

// One redraw of a chart of state.range(0) channels, each ring full.
void BM_ChartRedraw(benchmark::State& state) {
  const int series = static_cast<int>(state.range(0));
  ScanRig rig(1);
  if (!rig.ready(1)) {
    state.SkipWithError("the application did not open the MM");
    return;
  }
  FrmChart* chart = rig.main().openChart(chartChannels(series));
  chart->findChild<QComboBox*>(QStringLiteral("ComboWindow"))->setCurrentIndex(3);  // the last 10 minutes
  const std::vector<ScanModule> modules = rig.main().scanModules();
  const double end = 1e12;
  for (std::size_t i = 0; i < FrmChart::kRingCapacity; ++i)
    chart->addScan(end - static_cast<double>(FrmChart::kRingCapacity - i), modules);
  for (auto _ : state) chart->redraw();
  state.counters["samples"] = static_cast<double>(chart->ring(0).size()) * series;
}

struct Row {
  std::string name;
  double msPerTick;
  double cpuMsPerTick;
  double datagramsPerTick;
  std::string skipped;  // why the row has no figures
};

// Collects the runs and prints them as one table at the end.
class ScanTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        rows_.push_back({skippedName(run), 0, 0, 0, run.error_message});
        continue;
      }
      if (run.run_type != Run::RT_Iteration) continue;
      const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto count = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      rows_.push_back({rowName(run, count), run.GetAdjustedRealTime() * toMs, run.GetAdjustedCPUTime() * toMs,
                       count("datagrams_per_tick"), {}});
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print() const {
    std::printf("\n%-52s %12s %14s %18s\n", "scan tick of Test 7700", "ms per tick", "CPU ms per tick",
                "datagrams per tick");
    for (const Row& row : rows_) {
      if (!row.skipped.empty()) {
        std::printf("%-52s %s\n", row.name.c_str(), row.skipped.c_str());
        continue;
      }
      std::printf("%-52s %12.3f %14.3f %18.0f\n", row.name.c_str(), row.msPerTick, row.cpuMsPerTick, row.datagramsPerTick);
    }
  }

 private:
  template <typename Count>
  static std::string rowName(const Run& run, Count count) {
    if (run.benchmark_name().rfind("BM_ChartRedraw", 0) == 0)
      return "chart redraw, 10 min of " + std::to_string(static_cast<long>(count("samples"))) + " samples";
    std::string name = std::to_string(static_cast<int>(count("modules")) / kModulesPerMm) + " MM x " +
                       std::to_string(kModulesPerMm) + " modules";
    const int series = static_cast<int>(count("chart_series"));
    return series > 0 ? name + ", chart of " + std::to_string(series) + " channels" : name;
  }

  // "BM_ScanTick/32/0/real_time": the row's name from its arguments.
  static std::string skippedName(const Run& run) {
    const std::string name = run.benchmark_name();
    const auto first = name.find('/');
    if (name.rfind("BM_ScanTick", 0) != 0 || first == std::string::npos) return name;
    const int mms = std::atoi(name.c_str() + first + 1);
    return std::to_string(mms) + " MM x " + std::to_string(kModulesPerMm) + " modules";
  }

  std::vector<Row> rows_;
};

// The offscreen platform says for every fixed-size frame that it cannot pass
// size hints on; nothing else is dropped.
QtMessageHandler standardHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (standardHandler != nullptr) {
    standardHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

BENCHMARK(BM_ScanTick)
    ->Args({1, 0})
    ->Args({1, 16})
    ->Args({kMaxMms, 0})
    ->Args({kMaxMms, 16})
    ->Args({kManyMms, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChartRedraw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Headless: no display is needed or used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  standardHandler = qInstallMessageHandler(quietOffscreen);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MessageBox::startRecording();
  startRack();
  ScanTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print();
  const QList<MessageBox::Shown> messages = MessageBox::takeRecorded();
  for (const MessageBox::Shown& shown : messages)
    std::fprintf(stderr, "message \"%s\": %s\n", qPrintable(shown.title), qPrintable(shown.text));
  simulator().reset();
  benchmark::Shutdown();
  return 0;
}
