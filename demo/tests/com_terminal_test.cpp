// The COM terminals of one simulated MM, driven as a user would: opening with
// the chosen settings, typing with and without echo, the burst, breaks,
// received characters, status flags and their clearing, rejected and failed
// calls, a port the MM closes on its own, and hiding a terminal.
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "forms/colours.h"
#include "gui_support.h"
#include "shell/frm_com_port.h"
#include "shell/frm_com_port_codes.h"

using namespace gui_test;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(q7700sim::ComLineError)

namespace {
const QColor kRed(0xFF, 0, 0), kGreen(0, 0xFF, 0), kYellow(0xFF, 0xFF, 0), kWhite(0xFF, 0xFF, 0xFF);
constexpr int kOpn = 0, kOvr = 1, kPar = 2, kFrm = 3, kRej = 7;
constexpr std::uint8_t kCr = 13, kLf = 10;
const Bytes kReceiveAll{0x02, 0xDC, 0x05};  // receive, 1500 wanted
const Bytes kOpenCommand{0x04}, kCloseCommand{0x05}, kClearFlags{0x03}, kStartBreak{0x09}, kEndBreak{0x0A};

Bytes send(std::string_view text) {
  Bytes command(text.size() + 1, 0x01);
  std::copy(text.begin(), text.end(), command.begin() + 1);
  return command;
}

// COM commands the simulator receives on UDP 10001..10004, with their
// sequence bits cleared so they compare as opcode and arguments.
class ComWire {
 public:
  explicit ComWire(q7700sim::Simulator& sim) : sim_(sim) {
    sim_.setObserver([this](const q7700sim::Incoming& in) {
      if (in.localPort < 10001 || in.localPort > 10004 || in.bytes.empty()) return;
      Bytes command = in.bytes;
      command[0] &= 0x0F;
      {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.emplace_back(in.localPort - 10000, std::move(command));
      }
      if (onCommand) onCommand();
    });
  }
  ~ComWire() { sim_.setObserver({}); }
  // Called on the simulator's thread after each COM command is recorded;
  // set it only while no command is on its way.
  std::function<void()> onCommand;
  ComWire(const ComWire&) = delete;
  ComWire& operator=(const ComWire&) = delete;

  // What went to COM port since the last clear, oldest first.
  std::vector<Bytes> to(int port) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Bytes> commands;
    for (const auto& [p, command] : seen_)
      if (p == port) commands.push_back(command);
    return commands;
  }
  bool empty() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_.empty();
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.clear();
  }

 private:
  q7700sim::Simulator& sim_;
  std::mutex lock_;
  std::vector<std::pair<int, Bytes>> seen_;
};
}  // namespace

class ComTerminalTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<ComWire> wire;
  std::unique_ptr<App> app;
  Frm7705* mm = nullptr;

  FrmComPort* terminal(int c = 1) { return mm->comPanel(c); }
  q7700sim::ComPortControl& port(int c = 1) { return rack->mm(0).com(c); }
  template <typename T>
  T* in(int c, const char* name) {
    return control<T>(terminal(c), QLatin1String(name));
  }
  QCheckBox* check(const char* name, int c = 1) { return in<QCheckBox>(c, name); }
  QPlainTextEdit* textBox(int c = 1) { return in<QPlainTextEdit>(c, "TxtBox"); }
  QPushButton* button(const char* name, int c = 1) { return in<QPushButton>(c, name); }
  QWidget* status(int bit, int c = 1) { return control<QWidget>(terminal(c), indexed("LblStatus", bit)); }
  void clickComLabel(int c) { QTest::mouseClick(control<QWidget>(mm, indexed("LblComPort", c)), Qt::LeftButton); }
  void setTicked(QCheckBox* box, bool ticked) {
    if (box->isChecked() != ticked) QTest::mouseClick(box, Qt::LeftButton);
  }
  // Shows terminal c and ticks "Open" with the settings as they are.
  void openTerminal(int c = 1) {
    if (!terminal(c)->formVisible()) clickComLabel(c);
    setTicked(check("ChkOpen", c), true);
    QVERIFY(port(c).state().open);
  }
  // The enabled controls and status colours of an open or a closed port.
  void verifyLooksOpen(bool open, int c = 1) {
    QCOMPARE(background(status(kOpn, c)), open ? kGreen : kYellow);
    QCOMPARE(in<QGroupBox>(c, "FrmConfig")->isEnabled(), !open);
    QCOMPARE(textBox(c)->isEnabled(), open);
    QCOMPARE(button("BtnBreak", c)->isEnabled(), open);
    QCOMPARE(button("BtnBurst", c)->isEnabled(), open);
  }

 private slots:
  void init() {
    rack = std::make_unique<Rack>(std::vector{mmAt(0)});
    wire = std::make_unique<ComWire>(*rack->sim);
    app = std::make_unique<App>();
    mm = app->startOn(0);
    QVERIFY(mm != nullptr);
  }
  void cleanup() {
    app.reset();
    wire.reset();
    rack.reset();
    mm = nullptr;
  }

  void loadSendsNothingAndShowsAClosedPort() {
    QVERIFY(wire->empty());
    for (int c = 1; c <= 4; ++c) {
      QCOMPARE(in<QComboBox>(c, "ComboBaudRate")->currentText(), QStringLiteral("9600"));
      QCOMPARE(in<QComboBox>(c, "ComboPhy")->currentText(), QStringLiteral("RS232"));
      QVERIFY(check("ChkXmt", c)->isChecked() && check("ChkRcv", c)->isChecked() && !check("ChkErr", c)->isChecked());
      QVERIFY(check("ChkEcho", c)->isChecked() && !check("ChkOpen", c)->isChecked());
      verifyLooksOpen(false, c);
    }
    const auto flags = terminal()->frame()->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    clickComLabel(1);
    QMdiSubWindow* frame = terminal()->frame();
    const QSize fixed = frame->size();
    frame->resize(fixed * 2);
    QCOMPARE(frame->size(), fixed);
  }

  void openSendsTheSettings_data() {
    QTest::addColumn<int>("com");
    QTest::addColumn<QStringList>("lists");  // Phy, Baud, Parity, Data, Stop
    QTest::addColumn<QList<bool>>("ticks");  // Xon/Xoff, Snd, Rcv, Err
    QTest::addColumn<Bytes>("setMode");
    const QStringList initial{"RS232", "9600", "None", "8", "1"};
    QTest::newRow("initial settings") << 1 << initial << QList<bool>{false, true, true, false}
                                      << Bytes{0x00, 24, 0x00, 3, 12};
    QTest::newRow("mode 254") << 2 << QStringList{"RS485 Full Duplex", "115.2K", "Even", "7", "2"}
                              << QList<bool>{true, false, false, true} << Bytes{0x00, 2, 0x00, 254, 2};
    QTest::newRow("divisor high byte") << 4 << QStringList{"RS422", "300", "Odd", "5", "1"}
                                       << QList<bool>{false, true, false, false} << Bytes{0x00, 0x00, 0x03, 72, 8};
  }
  void openSendsTheSettings() {
    QFETCH(int, com);
    QFETCH(QStringList, lists);
    QFETCH(QList<bool>, ticks);
    QFETCH(Bytes, setMode);
    clickComLabel(com);
    const char* const boxes[] = {"ComboPhy", "ComboBaudRate", "ComboParity", "ComboData", "ComboStop"};
    for (int i = 0; i < 5; ++i) {
      auto* box = in<QComboBox>(com, boxes[i]);
      const int entry = box->findText(lists[i]);
      QVERIFY2(entry >= 0, qPrintable(lists[i]));
      box->setCurrentIndex(entry);
    }
    const char* const checks[] = {"ChkFlow", "ChkXmt", "ChkRcv", "ChkErr"};
    for (int i = 0; i < 4; ++i) setTicked(check(checks[i], com), ticks[i]);
    QVERIFY(wire->empty());  // nothing goes out before "Open"

    setTicked(check("ChkOpen", com), true);
    QCOMPARE(wire->to(com), (std::vector<Bytes>{{0x0B, kCr}, setMode, kOpenCommand}));
    const q7700sim::ComPortState state = port(com).state();
    QVERIFY(state.open);
    QCOMPARE(int(state.breakChar), int(kCr));
    QCOMPARE(int(state.baudDivisor), setMode[1] | setMode[2] << 8);
    QCOMPARE(int(state.modeBits), int(setMode[3]));
    QCOMPARE(int(state.ledBits), int(setMode[4]));
    verifyLooksOpen(true, com);
    QCOMPARE(background(status(kRej, com)), kWhite);

    // Unticking closes the port and empties the text box; the settings can be changed again.
    QTest::keyClicks(textBox(com), "x");
    wire->clear();
    setTicked(check("ChkOpen", com), false);
    QCOMPARE(wire->to(com), std::vector<Bytes>{kCloseCommand});
    QVERIFY(!port(com).state().open);
    QVERIFY(textBox(com)->toPlainText().isEmpty());
    verifyLooksOpen(false, com);
  }

  void typing_data() {
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("shownAtOnce");
    QTest::addColumn<QString>("shownAfterSweep");  // the loopback line sends it all back
    QTest::newRow("echo") << true << QStringLiteral("hi\n") << QStringLiteral("hi\nhi\n");
    QTest::newRow("no echo") << false << QString() << QStringLiteral("hi\n");
  }
  void typing() {
    QFETCH(bool, echo);
    QFETCH(QString, shownAtOnce);
    QFETCH(QString, shownAfterSweep);
    openTerminal();
    setTicked(check("ChkEcho"), echo);
    wire->clear();
    QTest::keyClicks(textBox(), "hi");
    QTest::keyClick(textBox(), Qt::Key_Return);
    QTest::keyClick(textBox(), Qt::Key_Shift);  // no character: nothing is sent
    QCOMPARE(wire->to(1), (std::vector<Bytes>{send("h"), send("i"), send("\r")}));
    QCOMPARE(textBox()->toPlainText(), shownAtOnce);
    app->tick();
    QCOMPARE(textBox()->toPlainText(), shownAfterSweep);
  }

  // Keys typed, a break and a click on the status labels while a send
  // waits for its answer are handled at once: each queues behind the ones
  // before and goes out in the order made.
  void actionsMadeDuringASendQueueInOrder() {
    openTerminal();
    wire->clear();
    int pendingSeen = -1;
    QWidget* box = textBox();
    std::atomic<bool> first{true};
    std::atomic<bool> handled{false};
    // When the first key's send reaches the MM what the user does next is
    // posted, and the MM answers only once the window has handled it (or
    // after a bound, when the window is blocked in the send).
    wire->onCommand = [&] {
      if (!first.exchange(false)) return;
      for (const char* key : {"b", "c"})
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QLatin1String(key)));
      QMetaObject::invokeMethod(
          this,
          [&] {
            pendingSeen = terminal()->actionsPending();
            handled = true;
            QTest::mousePress(button("BtnBreak"), Qt::LeftButton);
            QTest::mouseRelease(button("BtnBreak"), Qt::LeftButton);
            QTest::mouseClick(status(kOvr), Qt::LeftButton);
          },
          Qt::QueuedConnection);
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!handled && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    };
    QTest::keyClicks(box, "a");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((pendingSeen < 0 || terminal()->actionsPending() > 0) && std::chrono::steady_clock::now() < giveUp)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    wire->onCommand = {};
    QVERIFY2(pendingSeen >= 1, "the input waited for the sends' answers");
    QCOMPARE(terminal()->actionsPending(), 0);
    QCOMPARE(wire->to(1), (std::vector<Bytes>{send("a"), send("b"), send("c"), kStartBreak, kEndBreak, kClearFlags}));
  }

  void typingOutsideLatin1SendsAQuestionMark() {
    openTerminal();
    port().setFarSide(q7700sim::ComFarSide::none);
    wire->clear();
    QTest::sendKeyEvent(QTest::Click, textBox(), Qt::Key_Eacute, QStringLiteral("\u00E9"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, textBox(), Qt::Key_unknown, QStringLiteral("\u20AC"), Qt::NoModifier);
    QCOMPARE(wire->to(1), (std::vector<Bytes>{{0x01, 0xE9}, send("?")}));
  }

  void burst_data() {
    QTest::addColumn<bool>("echo");
    QTest::newRow("echo") << true;
    QTest::newRow("no echo") << false;
  }
  void burst() {
    QFETCH(bool, echo);
    openTerminal();
    port().setFarSide(q7700sim::ComFarSide::none);
    QTest::keyClicks(textBox(), "x");  // echoed
    setTicked(check("ChkEcho"), echo);
    textBox()->moveCursor(QTextCursor::Start);  // the burst goes at the end wherever the caret is
    wire->clear();
    QTest::mouseClick(button("BtnBurst"), Qt::LeftButton);
    QCOMPARE(wire->to(1), std::vector<Bytes>{send("abcdefghijklmnopqrstuvwxyz")});
    QCOMPARE(textBox()->toPlainText(), echo ? QStringLiteral("xabcdefghijklmnopqrstuvwxyz") : QStringLiteral("x"));
    if (echo) QVERIFY(textBox()->textCursor().atEnd());
  }

  void breakLastsWhileHeld_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("left button") << QStringLiteral("left");
    QTest::newRow("right button") << QStringLiteral("right");
    QTest::newRow("key held with auto-repeat") << QStringLiteral("key");
    QTest::newRow("key held, focus moves on") << QStringLiteral("focus");
    QTest::newRow("mouse held while the MM closes the port") << QStringLiteral("closed");
    QTest::newRow("key held while the MM closes the port") << QStringLiteral("key closed");
  }
  void breakLastsWhileHeld() {
    QFETCH(QString, how);
    openTerminal();
    QPushButton* brk = button("BtnBreak");
    const Qt::MouseButton mouse = how == QLatin1String("right") ? Qt::RightButton : Qt::LeftButton;
    const bool byKey = how.startsWith(QLatin1String("key")) || how == QLatin1String("focus");
    wire->clear();
    if (byKey) {
      QTest::keyPress(brk, Qt::Key_B);
      for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
        QCoreApplication::sendEvent(brk, &repeat);
      }
    } else {
      QTest::mousePress(brk, mouse);
    }
    QCOMPARE(wire->to(1), std::vector<Bytes>{kStartBreak});
    QVERIFY(port().state().breakActive);

    if (how.endsWith(QLatin1String("closed"))) {
      // The sweep closes the terminal and disables the button, which never
      // sees the release.
      port().closeByMm();
      wire->clear();
      app->tick();
      QVERIFY(!brk->isEnabled());
      QCOMPARE(wire->to(1), (std::vector<Bytes>{kReceiveAll, kCloseCommand, kEndBreak}));
      return;
    }
    if (how == QLatin1String("focus")) {
      QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QCoreApplication::sendEvent(brk, &away);
    } else if (byKey) {
      QTest::keyRelease(brk, Qt::Key_B);
    } else {
      QTest::mouseRelease(brk, mouse);
    }
    QCOMPARE(wire->to(1), (std::vector<Bytes>{kStartBreak, kEndBreak}));
    QVERIFY(!port().state().breakActive);
  }

  void receivedCharactersShown_data() {
    QTest::addColumn<Bytes>("received");
    QTest::addColumn<QString>("shown");
    QTest::newRow("A B CR LF C") << Bytes{'A', 'B', kCr, kLf, 'C'} << QStringLiteral("AB\nC");
    QTest::newRow("lone line feed") << Bytes{'x', kLf, 'y'} << QStringLiteral("xy");
    QTest::newRow("lone carriage return") << Bytes{'x', kCr, 'y'} << QStringLiteral("x\ny");
    QTest::newRow("8-bit character") << Bytes{0xE9} << QStringLiteral("\u00E9");
  }
  void receivedCharactersShown() {
    QFETCH(Bytes, received);
    QFETCH(QString, shown);
    openTerminal();
    clickComLabel(1);  // hidden terminals are polled too
    QVERIFY(!terminal()->formVisible());
    wire->clear();
    port().receiveFromLine(received);
    app->tick();
    QCOMPARE(wire->to(1), std::vector<Bytes>{kReceiveAll});
    QCOMPARE(textBox()->toPlainText(), shown);
    QVERIFY(textBox()->textCursor().atEnd());
    QCOMPARE(port().state().rxCount, std::size_t{0});
  }

  void lineErrorsShownUntilCleared_data() {
    QTest::addColumn<q7700sim::ComLineError>("error");
    QTest::addColumn<int>("label");
    QTest::newRow("overrun") << q7700sim::ComLineError::overrun << kOvr;
    QTest::newRow("parity") << q7700sim::ComLineError::parity << kPar;
    QTest::newRow("framing") << q7700sim::ComLineError::framing << kFrm;
  }
  void lineErrorsShownUntilCleared() {
    QFETCH(q7700sim::ComLineError, error);
    QFETCH(int, label);
    openTerminal();
    port().injectError(error);
    app->tick();
    for (int bit = 0; bit < 8; ++bit)
      QCOMPARE(background(status(bit)), bit == kOpn ? kGreen : bit == label ? kRed : kWhite);

    wire->clear();
    QTest::mouseClick(status(5), Qt::LeftButton);  // any label clears
    QCOMPARE(wire->to(1), std::vector<Bytes>{kClearFlags});
    QCOMPARE(background(status(label)), kRed);  // until the next sweep
    QCOMPARE(int(port().state().flags), 0);
    app->tick();
    QCOMPARE(background(status(label)), kWhite);
  }

  void closedPortIsPolledAndRejects() {
    app->tick();
    for (int c = 1; c <= 4; ++c) {
      QCOMPARE(wire->to(c), std::vector<Bytes>{kReceiveAll});
      QCOMPARE(background(status(kRej, c)), kRed);
      verifyLooksOpen(false, c);
    }
  }

  // 0x300: the MM's session is closed, so no transaction can be taken.
  void failedCallShowsRejectedAndClosesTheTerminal() {
    openTerminal();
    QTest::keyClicks(textBox(), "x");
    app->driver.api().BoardClose(static_cast<std::uint32_t>(mm->link().hbd()));
    std::int32_t result = 0;
    QVERIFY(terminal()->ComReceive(result).isEmpty());
    QCOMPARE(result, 0x300);

    terminal()->SweepAll();
    QVERIFY(!check("ChkOpen")->isChecked());
    QVERIFY(textBox()->toPlainText().isEmpty());
    QCOMPARE(background(status(kRej)), kRed);
    for (int bit = kOvr; bit <= 4; ++bit) QCOMPARE(background(status(bit)), kWhite);
    verifyLooksOpen(false);
  }

  // A failure code's low byte is no port flag: 0xD01 must not read as open.
  void failureCodesCarryNoPortFlags_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("portBits");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("open, flags") << 0x0F << 0x0F << false;
    QTest::newRow("rejected while open") << 0x81 << 0x01 << true;
    QTest::newRow("bit 4") << 0x10 << 0x10 << false;
    QTest::newRow("0x300") << 0x300 << 0 << true;
    QTest::newRow("0xD01") << 0xD01 << 0 << true;
    QTest::newRow("0xD02") << 0xD02 << 0 << true;
    QTest::newRow("0xA00") << 0xA00 << 0 << true;
  }
  void failureCodesCarryNoPortFlags() {
    QFETCH(int, result);
    QFETCH(int, portBits);
    QFETCH(bool, rejected);
    QCOMPARE(int(com_codes::portBits(result)), portBits);
    QCOMPARE(com_codes::rejected(result), rejected);
  }

  void portClosedByTheMmUnticksOpen() {
    openTerminal();
    QTest::keyClicks(textBox(), "x");
    port().closeByMm();
    wire->clear();
    app->tick();
    QCOMPARE(wire->to(1), (std::vector<Bytes>{kReceiveAll, kCloseCommand}));
    QVERIFY(!check("ChkOpen")->isChecked());
    QVERIFY(textBox()->toPlainText().isEmpty());
    QCOMPARE(background(status(kRej)), kRed);
    verifyLooksOpen(false);
  }

  void closeButtonHidesAndKeepsEverything() {
    openTerminal(3);
    QTest::keyClicks(textBox(3), "ok");
    wire->clear();
    terminal(3)->frame()->close();
    QVERIFY(!terminal(3)->formVisible());
    QVERIFY(wire->empty());  // hiding does not close the port
    QVERIFY(port(3).state().open);
    clickComLabel(3);
    QVERIFY(terminal(3)->formVisible());
    QVERIFY(check("ChkOpen", 3)->isChecked());
    QCOMPARE(textBox(3)->toPlainText(), QStringLiteral("ok"));
  }
};

QTEST_MAIN(ComTerminalTest)
#include "com_terminal_test.moc"
