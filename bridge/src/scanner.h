// The one thread that reads every MM in steady state. Each MM's scan comes
// at its place in the scan period (the MMs spread over it, so their messages
// do not reach the broker in one burst); its check and module reads go out
// together, in flight beside other MMs' scans, and are taken once they ended
// (Q77_SchedExecuteWaitFirst looks which did). No MM waits for another: an
// MM whose answers are late only keeps its own transactions in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "mm_worker.h"
#include "q7700.h"

namespace q77bridge {

class Scanner {
 public:
  Scanner(std::vector<MmWorker*> workers, std::chrono::milliseconds period, int timeoutMs);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void start();
  // Takes what is still in flight and ends the thread.
  void stop();
  // An MM was freed: a scan that had to wait for it may start; any thread.
  void wake();

 private:
  struct Mm {
    MmWorker* worker;
    Steady::time_point next;
    int inFlight = 0;
    bool scanning = false;
    bool silent = false;   // published as silent; the rest is only taken
    bool waiting = false;  // due, but its service thread has it
  };
  struct InFlight {
    std::size_t mm;
    int slot;
  };

  void run();
  void begin(std::size_t m, Steady::time_point now);
  void add(std::size_t m, const MmWorker::Starts& starts);
  void takeAt(std::uint32_t index);
  // Takes every transaction whose exchange ended, without waiting.
  void takeEnded();
  bool waitFor(Steady::time_point deadline);

  std::vector<Mm> mms_;
  std::chrono::milliseconds period_;
  int timeoutMs_;
  // What is in flight, side by side: the handles as the wait takes them.
  std::vector<Q77_HTRANSACT> handles_;
  std::vector<InFlight> owners_;
  int checksInFlight_ = 0;

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
};

}  // namespace q77bridge
