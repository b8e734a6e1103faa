// Scan sweeps that wait for their answers without holding each other up.
//
// A Fiber runs a function on a stack of its own, on the GUI thread. Where
// the function waits (Fiber::waitUntil) control goes back to the event
// loop, and the fiber goes on from that point once its condition holds, so
// the sweeps of several MMs have their transactions in flight together
// while each handles its answers in its own order. Nothing runs on two
// threads: a fiber only ever runs while the code that resumed it waits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <ucontext.h>

#include "q7700.h"

class Fiber {
 public:
  explicit Fiber(std::function<void()> body, std::size_t stackBytes = kStackBytes);
  // Only a fiber that has ended, or never started, may be destroyed.
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the fiber until it waits or ends; from outside the fiber.
  void start();
  // Starts body afresh on the same stack, once the fiber has ended (or
  // never started): a sweep per tick costs no new stack.
  void restart(std::function<void()> body);
  bool finished() const { return state_ == State::finished; }
  bool waiting() const { return state_ == State::waiting; }

  // The fiber running now, nullptr outside every fiber.
  static Fiber* current() { return current_; }
  // From inside a fiber: gives control back until done() holds. The event
  // loop checks it at least every millisecond or so.
  static void waitUntil(const std::function<bool()>& done);
  // The same for done() that turns true when the exchange of a started
  // transaction has ended. While every waiting fiber waits on one, the
  // event loop sleeps in waitFirst (the driver's first-of-several wait)
  // until one of them ends, rather than looking at each in turn.
  using WaitFirst = decltype(&Q77_SchedExecuteWaitFirst);
  static void waitUntil(const std::function<bool()>& done, Q77_HTRANSACT on, WaitFirst waitFirst);
  // Fibers that wait now.
  static int waitingCount();

  static constexpr std::size_t kStackBytes = 1024 * 1024;

 private:
  enum class State { idle, running, waiting, finished };
  static void entry();
  void resume();
  // Resumes every waiting fiber whose condition holds; how many it resumed.
  static int pollWaiting();
  friend class FiberPoller;

  std::function<void()> body_;
  std::unique_ptr<char[]> stack_;
  std::size_t stackBytes_;
  ucontext_t context_{};
  ucontext_t caller_{};
  State state_ = State::idle;
  const std::function<bool()>* done_ = nullptr;
  Q77_HTRANSACT waitingOn_ = nullptr;  // the transaction done_ waits for, if any
  WaitFirst waitFirst_ = nullptr;
  Fiber* resumedFrom_ = nullptr;
  static Fiber* current_;
};
