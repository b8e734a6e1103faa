// The driver work of one MM, without widgets: its board handle, transactions
// with the error-flag folding, the MM's own calls, module resets and the IOM
// map. The MM panel, its IOM panels and its COM terminals share one MmLink;
// what only a form can do the link asks of its MmLinkView.
//
// A module panel needs only this header and panels/iom_panel.h:
//   link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7723_GetInputs(h, MyIomPort(), image); });
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

#include <QString>

#include "link/driver.h"
#include "link/fiber.h"
#include "link/status.h"

// What the link asks of the form that shows its MM (the MM panel).
class MmLinkView {
 public:
  // A failed transaction folded new status bits into the port's error flags.
  virtual void showPortFlags(int port) = 0;
  // A module reset of port starts (true) or has ended and cleared the port's
  // error flags (false); the port's panel shows it on its reset button.
  virtual void showResetRunning(int port, bool running) = 0;
  // The user closed the panel of port (or COM terminal index 1..4) by its
  // frame: it is hidden through the MM panel, never closed.
  virtual void hideIomPanel(int port) = 0;
  virtual void hideComTerminal(int index) = 0;
  // The MM stopped answering (false) or answers again (true).
  virtual void showAnswering(bool answering) = 0;
  // A line for the user about port's module (Q77_MM_PORT: the MM), such as
  // what was put back after a reset.
  virtual void showNote(int port, const QString& text) = 0;

 protected:
  ~MmLinkView() = default;
};

class MmLink {
 public:
  static constexpr int kPorts = 16;
  // Every call of the application waits this long for an answer and retries once.
  static constexpr int kTimeoutMs = 1000;
  static constexpr int kRetries = 1;
  // The reset bit of an IOM's (or the MM's) status byte.
  static constexpr std::uint8_t kResetFlag = 0x80;

  using ProductIds = std::array<std::int16_t, kPorts>;

  // A silent MM is asked again at most this often.
  static constexpr std::chrono::milliseconds kProbeInterval{3000};

  // hbd: the open board handle of the MM. The view may be set later; until
  // then requests for the form are dropped.
  MmLink(Driver& driver, int hbd, MmLinkView* view = nullptr);
  // Waits for a probe still on its way (at most one time-out).
  ~MmLink();
  MmLink(const MmLink&) = delete;
  MmLink& operator=(const MmLink&) = delete;

  void setView(MmLinkView* view) { view_ = view; }
  int hbd() const { return hbd_; }
  // The MM's IPv4 address as it was opened, for messages.
  const QString& address() const { return address_; }
  void setAddress(const QString& address) { address_ = address; }
  // The bound driver exports; throws DriverMissing when the library is gone.
  const DriverApi& api() { return driver_.api(); }

  // ---- Transactions -------------------------------------------------------
  // A transaction on this MM with one retry, the kind every panel action uses.
  Q77_HTRANSACT SchedOpen();
  // Executes and releases h. A failure folds the returned IOM status bytes
  // into the error flags of every port and asks the view to show them.
  std::uint32_t SchedExecute(Q77_HTRANSACT h);
  // True when a transaction with this result read its values from the
  // modules (status::answered): it succeeded, or only reset or other status
  // flags of a module or the MM came back (0x900 + port, 0x9FF, 0xC00 +
  // port). A module's communication error (0x800 + port) means it did not
  // answer its MM.
  static bool answered(std::uint32_t rc) { return status::answered(rc); }
  // One action as its own transaction: append(api, h) adds its commands.
  // A failed read leaves the caller's values as they were. While the MM is
  // silent nothing is sent (by any call of the link but the resets) and the
  // result is Q77_ERR_TIMEOUT.
  template <typename Append>
  std::uint32_t run(Append&& append) {
    if (silent_) return Q77_ERR_TIMEOUT;
    Q77_HTRANSACT h = SchedOpen();
    append(api(), h);
    return SchedExecute(h);
  }

  // ---- Waiting without blocking the window ----------------------------------
  // While a transaction of the application waits for its answer the GUI
  // goes on handling events (input, other timers), so that a slow or silent
  // MM never freezes the window; the answer is then handled where the call
  // was made, in the order of the calls. False restores the blocking wait
  // (for comparisons).
  static void setResponsiveWaits(bool responsive) { responsiveWaits_ = responsive; }
  static bool responsiveWaits() { return responsiveWaits_; }
  // Transactions of any link waiting for their answers now on the GUI
  // thread's own stack (not on a scan sweep's fiber); the window does not
  // close under them.
  static int waiting() { return waiting_; }
  // This MM has a transaction waiting: its resets, which need the MM to
  // themselves, are refused until it is back.
  bool busy() const { return busy_ > 0; }
  // Runs one of the driver's routines that need the MM to themselves (its
  // registration, a module or network reset) on a worker thread, the window
  // answering meanwhile. Transactions of this link made in the meantime wait
  // for it, and so does another such routine. Made by a user's action while
  // a transaction of this MM waits for its answer, it is refused with
  // Q77_ERR_BAD_TRANSACTION (and a note); a scan sweep's waits for it.
  std::uint32_t exclusive(const std::function<std::uint32_t()>& routine);
  // A routine of exclusive() runs now.
  bool routineRunning() const {
    return exclusive_.valid() && exclusive_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }
  // Waits, the window answering, until no routine of exclusive() runs: a
  // host-side call on the driver's per-port state (a 7746's calibrations)
  // goes after a routine that works on that state, never beside it.
  void awaitRoutines();
  // Runs a routine that makes its own ordinary transactions (the COM
  // gateway's) on a worker thread, the window answering meanwhile.
  std::uint32_t background(const std::function<std::uint32_t()>& routine);

  // ---- A silent MM ---------------------------------------------------------
  // A transaction that timed out makes the MM silent: the rest of its scan
  // tick is skipped, so one MM that stops answering costs one time-out, not
  // one per transaction. A silent MM is probed without blocking, at most once
  // every kProbeInterval, until it answers.
  bool silent() const { return silent_; }
  // Takes back a probe still out (waiting at most its time-out): the driver
  // closes a session only once its transactions are back, so the MM's form
  // does this as it unloads, before the driver closes.
  void endProbe();
  // At the start of the MM's scan tick: true when the tick scans the MM.
  // While it is silent this starts or looks at the probe instead, and turns
  // true in the tick that finds the probe answered.
  bool beginTick();
  // Scan ticks begun so far, skipped ones too: values a panel read carry the
  // count of their tick, so what a skipped tick did not read shows as old.
  std::uint64_t scanTicks() const { return scanTicks_; }
  // The result of a driver call made outside the link (the COM gateway's)
  // is passed through here, so that its time-out makes the MM silent too.
  std::uint32_t noteAnswer(std::uint32_t rc);

  // ---- The MM and its modules ----------------------------------------------
  // The firmware version of the MM (Q77_MM_PORT) or a module, 0 on failure.
  std::int16_t GetVersion(std::uint8_t IomPort);
  std::uint8_t GetInterlocks();
  // The 16-bit link mask, or 0 after three failed tries. Nothing in the
  // application calls it; it completes the set of MM calls.
  std::int16_t GetLinkStates();
  void SetWatchdog(std::uint8_t Interval);
  // The status byte of a module, or of the MM (only its reset flag is known).
  std::uint8_t GetIomStatus(std::uint8_t IomPort);
  // Clears flags in a module's (or the MM's) status; the port's error flags
  // become what the module still reports.
  void ResetIomStatusFlags(std::uint8_t IomPort, std::uint8_t RstFlags);
  // Resets the module at IomPort and registers it again, then clears the
  // port's error flags. The view shows the reset while it runs.
  void Reset(std::uint8_t IomPort);
  // Resets the MM's network; true when it came up (the MM answers again).
  // Error flags are cleared.
  bool ResetNetwork();

  // ---- The IOM map ---------------------------------------------------------
  // Registers every module (up to five tries, none after a time-out); true
  // when the map was read, then iomTypes() holds the product ID of each port
  // (0: empty).
  bool UpdateIomTypes();
  const ProductIds& iomTypes() const { return iomTypes_; }
  // Replaces the map, as a registration would.
  void setIomTypes(const ProductIds& types) { iomTypes_ = types; }

  // ---- Modules that lost their settings ---------------------------------------
  // A reset flag came back for port's module (or the MM's, which counts for
  // every port) and the port's panel has not yet put its settings back. The
  // values read meanwhile are stale.
  bool resetPending(int port) const { return resetPending_[static_cast<std::size_t>(port)]; }
  // Marks port as reset (every port for Q77_MM_PORT), as a result would.
  void noteReset(std::uint8_t port);
  // The panel of port has sent its settings again: clears the module's reset
  // flag and the mark.
  void resetHandled(std::uint8_t port);
  // Tells the view, for port's module.
  void note(int port, const QString& text) {
    if (view_ != nullptr) view_->showNote(port, text);
  }

  std::uint8_t errFlags(int port) const { return errFlags_[static_cast<std::size_t>(port)]; }
  // The MM's status from the last GetIomStatus(Q77_MM_PORT).
  std::uint8_t mmStatus() const { return mmStatus_; }

  // ---- Requests of the panels for the form ---------------------------------
  void hideIomPanel(int port) {
    if (view_ != nullptr) view_->hideIomPanel(port);
  }
  void hideComTerminal(int index) {
    if (view_ != nullptr) view_->hideComTerminal(index);
  }

 private:
  // Executes h, copying the IOM status bytes; a time-out makes the MM
  // silent. While it is silent h is only released.
  std::uint32_t execute(Q77_HTRANSACT h);
  std::uint32_t executeResponsive(Q77_HTRANSACT h);
  static bool responsiveWaits_;
  static int waiting_;
  int busy_ = 0;
  std::shared_future<std::uint32_t> exclusive_;  // the routine running now, if any
  std::uint64_t exclusiveId_ = 0;                 // counts the routines started
  // Waits, handling events, until done() is true; on, when given, is the
  // started transaction whose end makes it true.
  static void waitHandlingEvents(const std::function<bool()>& done, Q77_HTRANSACT on = nullptr,
                                 Fiber::WaitFirst waitFirst = nullptr);
  void awaitExclusive();
  void setSilent(bool silent);
  void startProbe();
  // The probe's result once it has one; Q77_ERR_PENDING while it is on its way.
  std::uint32_t probeResult();

  Driver& driver_;
  const int hbd_;
  MmLinkView* view_;
  QString address_;
  std::array<std::uint8_t, kPorts> status_{};  // the last transaction's IOM status bytes
  std::array<std::uint8_t, kPorts> errFlags_{};
  std::array<bool, kPorts> resetPending_{};
  // Reset flags in a result or the status bytes that came with it.
  void noteResetFlags(std::uint32_t rc);
  ProductIds iomTypes_{};
  std::uint8_t mmStatus_ = 0;

  bool silent_ = false;
  std::uint64_t scanTicks_ = 0;
  Q77_HTRANSACT probe_ = nullptr;
  AppClock::time_point nextProbe_{};  // on the driver's clock
};
