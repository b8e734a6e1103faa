#include "gui_support.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "q7700sim/host_clear.h"
#include "shell/frm_new7705.h"

namespace gui_test {

Rack::Rack(std::vector<q7700sim::MmConfig> mms, std::shared_ptr<q7700sim::TimeSource> time) {
  q7700sim::RackConfig rack;
  for (const q7700sim::MmConfig& mm : mms) addresses.push_back(mm.address);
  rack.mms = std::move(mms);
  sim = std::make_unique<q7700sim::Simulator>(rack, std::move(time));
  // Every MM and module powers up with its reset flag; the tests start from a
  // rack a host has brought online, as before its first scan.
  q7700sim::testing::clearResetFlagsAsHost(*sim);
}

q7700sim::MmConfig mmAt(int index, std::vector<q7700sim::ModuleConfig> modules) {
  q7700sim::MmConfig mm;
  mm.address = q7700sim::testing::loopbackAddress(index);
  mm.modules = std::move(modules);
  return mm;
}

q7700sim::ModuleConfig module(int port, int model, std::uint16_t firmware) {
  q7700sim::ModuleConfig m;
  m.port = port;
  m.model = model;
  m.firmware = firmware;
  return m;
}

QString loopback(int index) { return QString::fromStdString(q7700sim::testing::loopbackAddress(index)); }

// ---- DialogAnswer ------------------------------------------------------------

DialogAnswer::DialogAnswer(Action action, QString text) : action_(action), text_(std::move(text)) {
  connect(&timer_, &QTimer::timeout, this, &DialogAnswer::poll);
}

void DialogAnswer::arm() { timer_.start(10); }

void DialogAnswer::poll() {
  auto* dialog = qobject_cast<FrmNew7705*>(QApplication::activeModalWidget());
  if (dialog == nullptr) {
    if (--pollsLeft_ <= 0) timer_.stop();
    return;
  }
  timer_.stop();
  shown_ = true;
  auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("TxtDotAdrs"));
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("BtnOK"));
  auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel"));
  if (box == nullptr || ok == nullptr || cancel == nullptr) {
    dialog->reject();  // never leave a test hanging on the dialog
    return;
  }
  suggested_ = box->text();
  switch (action_) {
    case Action::TypeAndOk:
      box->selectAll();
      QTest::keyClick(box, Qt::Key_Delete);
      QTest::keyClicks(box, text_);
      QTest::mouseClick(ok, Qt::LeftButton);
      break;
    case Action::KeepAndOk:
      QTest::keyClick(box, Qt::Key_Return);  // OK is the default button
      break;
    case Action::Cancel:
      QTest::mouseClick(cancel, Qt::LeftButton);
      break;
  }
}

// ---- App -----------------------------------------------------------------------

App::App(QStringList libraryCandidates, const QString& firstAddress) : driver(std::move(libraryCandidates)) {
  MessageBox::startRecording();
  main = std::make_unique<FrmMain>(driver, firstAddress);
}

App::App(const DriverApi& table, const AppClock& clock, const QString& firstAddress) : driver(table, &clock) {
  MessageBox::startRecording();
  main = std::make_unique<FrmMain>(driver, firstAddress);
}

App::~App() {
  close();
  MessageBox::stopRecording();
}

void App::start(DialogAnswer& answer, bool quietScan) {
  if (quietScan) {
    if (auto* bar = main->findChild<QAbstractSlider*>(QStringLiteral("ScrScanPeriod"))) bar->setValue(bar->maximum());
  }
  quiet_ = quietScan;
  answer.arm();
  main->Form_Load();
  keepScanQuiet();
}

Frm7705* App::startOn(int index) {
  auto answer = DialogAnswer::type(loopback(index));
  start(*answer);
  return panel();
}

void App::keepScanQuiet() {
  if (quiet_ && main->scanTimer()->isActive()) main->ScanDisable();
}

void App::newMM(DialogAnswer& answer) {
  answer.arm();
  auto* action = main->findChild<QAction*>(QStringLiteral("MnuFileNewMM"));
  QVERIFY(action != nullptr);
  QVERIFY(action->isEnabled());
  action->trigger();
  keepScanQuiet();
}

void App::close() {
  if (closed) return;
  closed = true;
  main->close();
}

// ---- Traffic -------------------------------------------------------------------

Traffic::Traffic(q7700sim::Simulator& sim) : sim_(sim) {
  sim_.setObserver([this](const q7700sim::Incoming& in) {
    if (in.localPort != 10000) return;
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(in.bytes);
    to_.push_back(in.mmAddress);
  });
}

Traffic::~Traffic() { sim_.setObserver({}); }

bool Traffic::sawCommand(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(seen_.begin(), seen_.end(), [&](const q7700sim::Bytes& d) {
    return std::search(d.begin(), d.end(), bytes.begin(), bytes.end()) != d.end();
  });
}

std::vector<q7700sim::Bytes> Traffic::datagrams() {
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}

int Traffic::countTo(const QString& mmAddress) {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(std::count(to_.begin(), to_.end(), mmAddress.toStdString()));
}

void Traffic::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  seen_.clear();
  to_.clear();
}

}  // namespace gui_test
