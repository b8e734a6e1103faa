#include "link/fiber.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <vector>

Fiber* Fiber::current_ = nullptr;

namespace {
std::vector<Fiber*>& waitingFibers() {
  static std::vector<Fiber*> fibers;
  return fibers;
}
}  // namespace

// The event loop's side: a timer that looks at the waiting fibers' conditions
// while any wait, polling fast at first and then every couple of
// milliseconds.
class FiberPoller : public QObject {
 public:
  FiberPoller() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  }
  static FiberPoller& instance() {
    static auto* poller = new FiberPoller;  // lives as long as the application
    return *poller;
  }
  void wake() {
    idlePolls_ = 0;
    if (!timer_.isActive()) timer_.start(0);
  }

 private:
  void poll() {
    const std::size_t before = waitingFibers().size();
    const bool stillWaiting = Fiber::pollWaiting();
    if (!stillWaiting) return;
    idlePolls_ = waitingFibers().size() < before ? 0 : idlePolls_ + 1;
    // A few passes of the event loop at once, then a pause that grows to 2 ms.
    const int pause = idlePolls_ < 8 ? 0 : idlePolls_ < 16 ? 1 : 2;
    if (!timer_.isActive()) timer_.start(pause);
  }
  QTimer timer_;
  int idlePolls_ = 0;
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

void Fiber::resume() {
  resumedFrom_ = current_;
  current_ = this;
  state_ = state_ == State::finished ? state_ : State::running;
  swapcontext(&caller_, &context_);
  current_ = resumedFrom_;
}

void Fiber::waitUntil(const std::function<bool()>& done) {
  Fiber* self = current_;
  if (self == nullptr || done()) return;
  self->done_ = &done;
  self->state_ = State::waiting;
  waitingFibers().push_back(self);
  FiberPoller::instance().wake();
  swapcontext(&self->context_, &self->caller_);
  // Resumed: the condition held.
  self->done_ = nullptr;
}

int Fiber::waitingCount() { return static_cast<int>(waitingFibers().size()); }

bool Fiber::pollWaiting() {
  // A resumed fiber may make others wait or end: work on a copy.
  const std::vector<Fiber*> candidates = waitingFibers();
  for (Fiber* fiber : candidates) {
    auto& list = waitingFibers();
    auto at = std::find(list.begin(), list.end(), fiber);
    if (at == list.end() || fiber->state_ != State::waiting || !(*fiber->done_)()) continue;
    list.erase(at);
    fiber->resume();
  }
  return !waitingFibers().empty();
}
