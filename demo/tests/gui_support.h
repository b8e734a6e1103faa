// Support for the GUI tests: a simulated rack on this process's loopback
// block, the application under test, the answer to its "Open MM" dialog, and
// look-ups of controls by their names.
#pragma once

#include <QColor>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "forms/colours.h"
#include "forms/form_support.h"
#include "forms/message_box.h"
#include "link/driver.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "shell/frm7705.h"
#include "shell/frm_main.h"

// How Qt Test prints a message box that a comparison did not expect.
inline char* toString(const MessageBox::Shown& shown) {
  return QTest::toString(QStringLiteral("[%1] %2").arg(shown.title, shown.text));
}

namespace gui_test {

// One simulated MM per entry of mms, at loopbackAddress(index of the entry),
// on the steady clock unless a test steps the model time itself.
struct Rack {
  explicit Rack(std::vector<q7700sim::MmConfig> mms,
                std::shared_ptr<q7700sim::TimeSource> time = q7700sim::systemTime());
  q7700sim::MainModule& mm(int index) { return sim->mm(addresses.at(static_cast<std::size_t>(index))); }

  std::vector<std::string> addresses;
  std::unique_ptr<q7700sim::Simulator> sim;
};

// An MM at loopbackAddress(index) carrying modules.
q7700sim::MmConfig mmAt(int index, std::vector<q7700sim::ModuleConfig> modules = {});
// A module of this model at port, by default with the simulator's firmware.
q7700sim::ModuleConfig module(int port, int model, std::uint16_t firmware = q7700sim::ModuleConfig{}.firmware);
QString loopback(int index);

// Answers the next "Open MM" dialog as a user would: types text into the
// emptied address box and presses OK, or presses Cancel.
class DialogAnswer : public QObject {
  Q_OBJECT
 public:
  enum class Action { TypeAndOk, KeepAndOk, Cancel };
  DialogAnswer(Action action, QString text = {});
  // Starts watching for the dialog.
  void arm();
  static std::unique_ptr<DialogAnswer> type(const QString& text) { return std::make_unique<DialogAnswer>(Action::TypeAndOk, text); }
  static std::unique_ptr<DialogAnswer> keep() { return std::make_unique<DialogAnswer>(Action::KeepAndOk); }
  static std::unique_ptr<DialogAnswer> cancel() { return std::make_unique<DialogAnswer>(Action::Cancel); }

  bool shown() const { return shown_; }
  QString suggested() const { return suggested_; }  // the prefilled address

 private:
  void poll();

  Action action_;
  QString text_;
  bool shown_ = false;
  QString suggested_;
  QTimer timer_;
  int pollsLeft_ = 1000;
};

// The application: its main window over the given driver binding. Message
// boxes are recorded, not shown. Closing runs the application's exit path.
class App {
 public:
  explicit App(QStringList libraryCandidates = Driver::defaultCandidates(),
               const QString& firstAddress = QStringLiteral("10.10.10.3"));
  // Over a test's table of functions and its clock (which outlives the App).
  App(const DriverApi& table, const AppClock& clock, const QString& firstAddress = QStringLiteral("10.10.10.3"));
  ~App();

  // Start-up; answer handles the first "Open MM" dialog. A quiet scan stays
  // stopped (and at its longest period), so tests tick by hand.
  void start(DialogAnswer& answer, bool quietScan = true);
  // Quiet start-up on the MM at loopback(index), its address typed into the
  // first dialog; the MM's panel, or nullptr when it did not come up.
  Frm7705* startOn(int index);
  // "&New MM ..." from the File menu.
  void newMM(DialogAnswer& answer);
  void close();

  // One scan tick, as the timer would run it.
  void tick() { main->Timer1_Timer(); }
  Frm7705* panel(int slot = 0) { return main->mmPanel(slot); }
  QList<MessageBox::Shown> messages() { return MessageBox::takeRecorded(); }

  Driver driver;
  std::unique_ptr<FrmMain> main;
  bool closed = false;

 private:
  void keepScanQuiet();
  bool quiet_ = true;
};

// The control called name under root; fails the test when there is none.
template <typename T>
T* control(QObject* root, const QString& name) {
  T* found = root->findChild<T*>(name);
  if (found == nullptr) QTest::qFail(qPrintable(QStringLiteral("no control ") + name), __FILE__, __LINE__);
  return found;
}
using form_support::indexed;

// The colours a label or frame is painted in.
using colours::background;
using colours::foreground;

// Datagrams the simulator receives while it is alive.
class Traffic {
 public:
  explicit Traffic(q7700sim::Simulator& sim);
  ~Traffic();
  // True when a datagram to port 10000 holds the bytes in this order, adjacent:
  // a frame's length byte and its commands, e.g. {0x04, 0xF2, 0x40}.
  bool sawCommand(const std::vector<std::uint8_t>& bytes);
  // Every datagram so far, oldest first.
  std::vector<q7700sim::Bytes> datagrams();
  // How many of them went to the MM at this address.
  int countTo(const QString& mmAddress);
  void clear();

 private:
  q7700sim::Simulator& sim_;
  std::mutex lock_;
  std::vector<q7700sim::Bytes> seen_;
  std::vector<std::string> to_;  // the MM address of each of seen_
};

}  // namespace gui_test
