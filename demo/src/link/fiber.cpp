#include "link/fiber.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <exception>
#include <vector>

Fiber* Fiber::current_ = nullptr;

namespace {
std::vector<Fiber*>& waitingFibers() {
  static std::vector<Fiber*> fibers;
  return fibers;
}
}  // namespace

// The event loop's side: while any fiber waits, a zero timer looks at the
// conditions once per pass of the event loop. Shortly after an answer the
// passes follow each other at once (a loopback answer takes a fraction of a
// millisecond, less than waking a sleeping thread on a busy machine). Later,
// when every waiting fiber waits for a transaction, a pass that finds none
// ready sleeps in the driver until the first of them ends (the sweeps of all
// MMs at once), at most a millisecond so that input is handled meanwhile;
// while a routine on a worker thread is awaited, a pass that finds nothing
// ready pauses, from 20 us growing to 200 us. A long wait costs little CPU.
class FiberPoller : public QObject {
 public:
  FiberPoller() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  }
  static FiberPoller& instance() {
    static auto* poller = new FiberPoller;  // lives as long as the application
    return *poller;
  }
  void wake() {
    pause_ = kFirstPause;
    lastResume_ = std::chrono::steady_clock::now();
    if (!timer_.isActive()) timer_.start(0);
  }

 private:
  static constexpr std::chrono::microseconds kFirstPause{20};
  static constexpr std::chrono::microseconds kLongestPause{200};
  // Right after an answer, the next ones are likely near: passes of the
  // event loop follow each other without a pause for this long.
  static constexpr std::chrono::microseconds kSpin{150};
  // Input waits no longer than this while the sweeps wait for answers.
  static constexpr std::int32_t kLongestDriverWaitMs = 1;

  // Sleeps in the driver until one of the transactions waited for ends;
  // false when a waiting fiber waits for something else.
  bool waitForFirstAnswer() {
    handles_.clear();
    Fiber::WaitFirst waitFirst = nullptr;
    for (const Fiber* fiber : waitingFibers()) {
      if (fiber->waitingOn_ == nullptr || fiber->waitFirst_ == nullptr) return false;
      handles_.push_back(fiber->waitingOn_);
      waitFirst = fiber->waitFirst_;
    }
    if (handles_.empty()) return false;
    std::uint32_t first = 0;
    const std::uint32_t rc =
        waitFirst(handles_.data(), static_cast<std::uint32_t>(handles_.size()), kLongestDriverWaitMs, &first);
    return rc == Q77_ERR_NONE || rc == Q77_ERR_PENDING;
  }

  void poll() {
    int resumed = Fiber::pollWaiting();
    if (Fiber::waitingCount() == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (resumed == 0 && now - lastResume_ > kSpin) {
      if (waitForFirstAnswer()) {
        resumed = Fiber::pollWaiting();
        now = std::chrono::steady_clock::now();
      } else {
        std::this_thread::sleep_for(pause_);
        pause_ = std::min(pause_ * 2, kLongestPause);
      }
    }
    if (resumed > 0) {
      pause_ = kFirstPause;
      lastResume_ = now;
    }
    if (Fiber::waitingCount() > 0 && !timer_.isActive()) timer_.start(0);
  }
  QTimer timer_;
  std::vector<Q77_HTRANSACT> handles_;  // kept: a pass allocates nothing once it has grown
  std::chrono::microseconds pause_{kFirstPause};
  std::chrono::steady_clock::time_point lastResume_{};
};

Fiber::Fiber(std::function<void()> body, std::size_t stackBytes)
    : body_(std::move(body)), stack_(new char[stackBytes]), stackBytes_(stackBytes) {}

Fiber::~Fiber() {
  if (state_ == State::running || state_ == State::waiting)
    qFatal("a fiber was destroyed before it ended");
}

void Fiber::entry() {
  Fiber* self = current_;
  try {
    self->body_();
  } catch (const std::exception& failure) {
    qWarning("a scan sweep ended with an error: %s", failure.what());
  } catch (...) {
    qWarning("a scan sweep ended with an unknown error");
  }
  self->state_ = State::finished;
  // Returning follows uc_link back to the code that resumed the fiber last.
}

void Fiber::start() {
  if (state_ != State::idle) return;
  getcontext(&context_);
  context_.uc_stack.ss_sp = stack_.get();
  context_.uc_stack.ss_size = stackBytes_;
  context_.uc_link = &caller_;
  makecontext(&context_, &Fiber::entry, 0);
  resume();
}

void Fiber::restart(std::function<void()> body) {
  if (state_ != State::idle && state_ != State::finished) return;
  body_ = std::move(body);
  state_ = State::idle;
  start();
}

void Fiber::resume() {
  resumedFrom_ = current_;
  current_ = this;
  state_ = state_ == State::finished ? state_ : State::running;
  swapcontext(&caller_, &context_);
  current_ = resumedFrom_;
}

void Fiber::waitUntil(const std::function<bool()>& done) { waitUntil(done, nullptr, nullptr); }

void Fiber::waitUntil(const std::function<bool()>& done, Q77_HTRANSACT on, WaitFirst waitFirst) {
  Fiber* self = current_;
  if (self == nullptr || done()) return;
  self->done_ = &done;
  self->waitingOn_ = on;
  self->waitFirst_ = waitFirst;
  self->state_ = State::waiting;
  waitingFibers().push_back(self);
  FiberPoller::instance().wake();
  swapcontext(&self->context_, &self->caller_);
  // Resumed: the condition held.
  self->done_ = nullptr;
  self->waitingOn_ = nullptr;
}

int Fiber::waitingCount() { return static_cast<int>(waitingFibers().size()); }

int Fiber::pollWaiting() {
  int resumed = 0;
  // A resumed fiber may make others wait or end, or run a nested event loop
  // (a modal message) that polls again: work on a copy of one's own.
  const std::vector<Fiber*> candidates = waitingFibers();
  for (Fiber* fiber : candidates) {
    auto& list = waitingFibers();
    auto at = std::find(list.begin(), list.end(), fiber);
    if (at == list.end() || fiber->state_ != State::waiting || !(*fiber->done_)()) continue;
    list.erase(at);
    fiber->resume();
    ++resumed;
  }
  return resumed;
}
