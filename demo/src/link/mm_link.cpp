#include "link/mm_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <thread>

#include "link/fiber.h"

namespace {
constexpr int kRegisterAttempts = 5;
constexpr int kLinkStateAttempts = 3;
constexpr std::uint8_t kMmPort = Q77_MM_PORT;

// The routines run on threads kept for them: every scan tick registers each
// MM on one, and starting a thread for each would cost the GUI thread more
// than the registration itself. Enough threads that no routine queues
// behind another MM's (16 sessions, each with a routine and a COM gateway
// call at most).
QThreadPool& routineThreads() {
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(64);
    return true;
  }();
  (void)sized;
  return pool;
}

std::shared_future<std::uint32_t> startRoutine(const std::function<std::uint32_t()>& routine) {
  auto task = std::make_shared<std::packaged_task<std::uint32_t()>>(routine);
  std::shared_future<std::uint32_t> done = task->get_future().share();
  routineThreads().start([task] { (*task)(); });
  return done;
}
}  // namespace

MmLink::MmLink(Driver& driver, int hbd, MmLinkView* view) : driver_(driver), hbd_(hbd), view_(view) {}

MmLink::~MmLink() { endProbe(); }

void MmLink::endProbe() {
  if (probe_ == nullptr) return;
  api().SchedExecuteWait(probe_);
  api().SchedExecuteFinish(probe_, nullptr);
  probe_ = nullptr;
}

// ---- Transactions ----------------------------------------------------------

Q77_HTRANSACT MmLink::SchedOpen() { return api().SchedOpen(static_cast<std::uint32_t>(hbd_), kRetries); }

std::uint32_t MmLink::execute(Q77_HTRANSACT h) {
  if (silent_) {
    api().SchedExecuteFinish(h, nullptr);
    return Q77_ERR_TIMEOUT;
  }
  status_.fill(0);
  const std::uint32_t rc = noteAnswer(responsiveWaits_ ? executeResponsive(h) : api().SchedExecute(h, kTimeoutMs, status_.data()));
  noteResetFlags(rc);
  return rc;
}

bool MmLink::responsiveWaits_ = true;
int MmLink::waiting_ = 0;

void MmLink::waitHandlingEvents(const std::function<bool()>& done, Q77_HTRANSACT on, Fiber::WaitFirst waitFirst) {
  // A scan sweep runs on a fiber of its own: it hands the GUI thread back to
  // the event loop, which goes on with the other MMs' sweeps and the input.
  if (Fiber::current() != nullptr) {
    Fiber::waitUntil(done, on, waitFirst);
    return;
  }
  ++waiting_;
  // The window goes on handling input while the answer is on its way; the
  // polls start fast (a loopback answer takes a fraction of a millisecond)
  // and slow down to a few milliseconds.
  auto pause = std::chrono::microseconds(20);
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  --waiting_;
}

void MmLink::awaitExclusive() {
  if (!exclusive_.valid()) return;
  const std::shared_future<std::uint32_t> running = exclusive_;
  waitHandlingEvents([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

void MmLink::awaitRoutines() {
  // Another routine may start while this waits for the one before.
  while (routineRunning()) awaitExclusive();
}

std::uint32_t MmLink::executeResponsive(Q77_HTRANSACT h) {
  awaitExclusive();
  const DriverApi& a = api();
  if (a.SchedExecuteStart(h, kTimeoutMs) == Q77_ERR_NONE) {
    ++busy_;
    waitHandlingEvents([&] { return a.SchedExecuteIsResponded(h) != Q77_ERR_PENDING; }, h, a.SchedExecuteWaitFirst);
    --busy_;
  }
  return a.SchedExecuteFinish(h, status_.data());
}

std::uint32_t MmLink::background(const std::function<std::uint32_t()>& routine) {
  if (!responsiveWaits_) return routine();
  awaitExclusive();
  const std::shared_future<std::uint32_t> running = startRoutine(routine);
  ++busy_;
  waitHandlingEvents([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  --busy_;
  return running.get();
}

std::uint32_t MmLink::exclusive(const std::function<std::uint32_t()>& routine) {
  if (!responsiveWaits_) return routine();
  // A scan sweep holds nobody up by waiting: its routine follows once the
  // transactions of this MM now on their way are back.
  if (Fiber::current() != nullptr) waitHandlingEvents([this] { return !busy(); });
  // Below a transaction of this MM that waits for its answer: the routine
  // would run beside it.
  if (busy()) {
    note(kMmPort, QStringLiteral("busy waiting for an answer; the action was not made, try it again"));
    return Q77_ERR_BAD_TRANSACTION;
  }
  awaitExclusive();  // one routine at a time
  const std::shared_future<std::uint32_t> mine = startRoutine(routine);
  exclusive_ = mine;
  const std::uint64_t id = ++exclusiveId_;
  waitHandlingEvents([&] { return mine.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (exclusiveId_ == id) exclusive_ = {};
  return mine.get();
}

void MmLink::noteResetFlags(std::uint32_t rc) {
  if (rc == Q77_ERR_TIMEOUT || rc == Q77_ERR_SEND) return;
  if (status::mmReset(rc)) noteReset(kMmPort);
  if (status::resetFlagged(rc) && status::portOf(rc) < kPorts) noteReset(status::portOf(rc));
  for (int p = 0; p < kPorts; ++p)
    if ((status_[static_cast<std::size_t>(p)] & kResetFlag) != 0) noteReset(static_cast<std::uint8_t>(p));
}

void MmLink::noteReset(std::uint8_t port) {
  if (port < kPorts) {
    resetPending_[port] = true;
  } else if (port == kMmPort) {
    // The MM's reset (a power cycle) takes its modules with it.
    resetPending_.fill(true);
  }
}

void MmLink::resetHandled(std::uint8_t port) {
  if (port >= kPorts) return;
  resetPending_[port] = false;
  ResetIomStatusFlags(port, kResetFlag);
  // Clearing may itself report the flag that it cleared.
  resetPending_[port] = false;
}

std::uint32_t MmLink::noteAnswer(std::uint32_t rc) {
  if (rc == Q77_ERR_TIMEOUT) setSilent(true);
  return rc;
}

std::uint32_t MmLink::SchedExecute(Q77_HTRANSACT h) {
  const std::uint32_t rc = execute(h);
  if (rc != 0) {
    for (int p = 0; p < kPorts; ++p) {
      errFlags_[static_cast<std::size_t>(p)] |= status_[static_cast<std::size_t>(p)];
      if (view_ != nullptr) view_->showPortFlags(p);
    }
  }
  return rc;
}

// ---- The MM and its modules --------------------------------------------------

std::int16_t MmLink::GetVersion(std::uint8_t IomPort) {
  std::uint16_t version = 0;
  if (run([&](const DriverApi& a, Q77_HTRANSACT h) { a.Sched7700_GetFirmwareVersion(h, IomPort, &version); }) != 0)
    return 0;
  return static_cast<std::int16_t>(version);
}

std::uint8_t MmLink::GetInterlocks() {
  std::uint8_t value = 0;
  run([&](const DriverApi& a, Q77_HTRANSACT h) { a.Sched7705_GetInterlocks(h, &value); });
  return value;
}

std::int16_t MmLink::GetLinkStates() {
  for (int attempt = 0; attempt < kLinkStateAttempts; ++attempt) {
    std::uint16_t links = 0;
    if (run([&](const DriverApi& a, Q77_HTRANSACT h) { a.Sched7705_GetLinkStatus(h, &links); }) == 0)
      return static_cast<std::int16_t>(links);
  }
  return 0;
}

void MmLink::SetWatchdog(std::uint8_t Interval) {
  run([&](const DriverApi& a, Q77_HTRANSACT h) { a.Sched7705_SetWatchdog(h, Interval); });
}

std::uint8_t MmLink::GetIomStatus(std::uint8_t IomPort) {
  // Not folded into the error flags: the status is the answer here, not a failure.
  Q77_HTRANSACT h = SchedOpen();
  api().Sched7700_Nop(h, IomPort);
  const std::uint32_t rc = execute(h);
  if (IomPort == kMmPort) {
    // The driver reports the MM's own status only through its reset flag (0x9FF).
    mmStatus_ = rc == Q77_ERR_MM_RESET ? kResetFlag : 0;
    return mmStatus_;
  }
  return IomPort < kPorts ? status_[IomPort] : 0;
}

void MmLink::ResetIomStatusFlags(std::uint8_t IomPort, std::uint8_t RstFlags) {
  Q77_HTRANSACT h = SchedOpen();
  api().Sched7700_ClearStatus(h, IomPort, RstFlags);
  execute(h);
  if (IomPort < kPorts) errFlags_[IomPort] = status_[IomPort];
}

void MmLink::Reset(std::uint8_t IomPort) {
  const bool module = IomPort < kPorts;
  if (module && view_ != nullptr) view_->showResetRunning(IomPort, true);
  const DriverApi& a = api();
  const auto hbd = static_cast<std::uint32_t>(hbd_);
  noteAnswer(exclusive([&a, hbd, IomPort] { return a.ResetIom(hbd, IomPort, kTimeoutMs, kRetries); }));
  if (!module) return;
  ResetIomStatusFlags(IomPort, errFlags_[IomPort]);
  // The panel's own reset handling follows and sends what it shows.
  resetPending_[IomPort] = false;
  if (view_ != nullptr) view_->showResetRunning(IomPort, false);
}

bool MmLink::ResetNetwork() {
  const DriverApi& a = api();
  const auto hbd = static_cast<std::uint32_t>(hbd_);
  const bool up = exclusive([&a, hbd] { return static_cast<std::uint32_t>(a.ResetNetwork(hbd)); }) == 1;
  errFlags_.fill(0);
  if (up) setSilent(false);
  return up;
}

// ---- The IOM map ---------------------------------------------------------------

bool MmLink::UpdateIomTypes() {
  ProductIds types = iomTypes_;
  for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
    std::int16_t iomCount = 0;
    const DriverApi& a = api();
    const auto hbd = static_cast<std::uint32_t>(hbd_);
    std::uint8_t* statusOut = status_.data();
    const std::uint32_t rc = noteAnswer(exclusive([&] {
      return a.RegisterAllIoms(hbd, kTimeoutMs, &iomCount, types.data(), statusOut, kRetries);
    }));
    if (status::mapRead(rc)) {
      iomTypes_ = types;
      return true;
    }
    noteResetFlags(rc);
    // The MM's own reset flag stays until the sweep clears it: asking again
    // only meets it again.
    if (silent_ || status::mmReset(rc)) break;
  }
  return false;
}

// ---- A silent MM ---------------------------------------------------------------

void MmLink::setSilent(bool silent) {
  if (silent == silent_) return;
  silent_ = silent;
  nextProbe_ = driver_.clock().now() + kProbeInterval;
  if (view_ != nullptr) view_->showAnswering(!silent);
}

bool MmLink::beginTick() {
  ++scanTicks_;
  if (!silent_) return true;
  if (probe_ == nullptr) {
    if (driver_.clock().now() >= nextProbe_) startProbe();
    return false;
  }
  const std::uint32_t rc = probeResult();
  if (rc == Q77_ERR_PENDING) return false;
  if (rc == Q77_ERR_TIMEOUT) {
    nextProbe_ = driver_.clock().now() + kProbeInterval;
    return false;
  }
  setSilent(false);  // any answer, also the MM's reset flag, means it is back
  return true;
}

void MmLink::startProbe() {
  // One try: the next probe comes soon enough, and a retry would only keep
  // the transaction out longer.
  Q77_HTRANSACT h = api().SchedOpen(static_cast<std::uint32_t>(hbd_), 0);
  if (h == nullptr) return;
  api().Sched7700_Nop(h, kMmPort);
  if (api().SchedExecuteStart(h, kTimeoutMs) != Q77_ERR_NONE) {
    api().SchedExecuteFinish(h, nullptr);
    nextProbe_ = driver_.clock().now() + kProbeInterval;
    return;
  }
  probe_ = h;
}

std::uint32_t MmLink::probeResult() {
  if (api().SchedExecuteIsResponded(probe_) == Q77_ERR_PENDING) return Q77_ERR_PENDING;
  const std::uint32_t rc = api().SchedExecuteFinish(probe_, nullptr);
  probe_ = nullptr;
  return rc;
}
