#include "scanner.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace q77bridge {
namespace {

// How soon the thread looks again at module reads in flight. A wait that
// returned at the end of each exchange would wake the thread once per
// exchange; looking every 300 us wakes it once or twice per MM's scan, and a
// value goes out at most that much later. The MMs' checks, whose round trip
// the health shows, are waited for as they end.
constexpr auto kLookAgain = std::chrono::microseconds(300);

}  // namespace

Scanner::Scanner(std::vector<MmWorker*> workers, std::chrono::milliseconds period, int timeoutMs)
    : period_(period), timeoutMs_(timeoutMs) {
  for (MmWorker* w : workers) mms_.push_back(Mm{w, {}});
  // An MM has at most its check and a read per module in flight.
  handles_.reserve(mms_.size() * 17);
  owners_.reserve(mms_.size() * 17);
}

Scanner::~Scanner() { stop(); }

void Scanner::start() {
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "q77-scanner");
}

void Scanner::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scanner::wake() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    woken_ = true;
  }
  wake_.notify_all();
}

void Scanner::run() {
  const auto first = Steady::now();
  const auto count = static_cast<std::int64_t>(std::max<std::size_t>(1, mms_.size()));
  for (std::size_t m = 0; m < mms_.size(); ++m) mms_[m].next = first + period_ * static_cast<std::int64_t>(m) / count;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stopping_) break;
      // An MM was freed: the scans that waited for theirs are tried again.
      if (woken_) {
        for (Mm& mm : mms_) mm.waiting = false;
      }
      woken_ = false;
    }
    takeEnded();
    const auto now = Steady::now();
    for (std::size_t m = 0; m < mms_.size(); ++m) {
      const Mm& mm = mms_[m];
      if (!mm.scanning && !mm.waiting && mm.next <= now) begin(m, now);
    }
    // The next scan due, and while anything is in flight a look again a
    // little later: each look takes all that ended since the last.
    auto deadline = now + std::chrono::seconds(1);
    for (const Mm& mm : mms_) {
      if (!mm.scanning && !mm.waiting) deadline = std::min(deadline, mm.next);
    }
    if (checksInFlight_ > 0) {
      // An MM's check is out: its end is taken as it comes, for the MM's round trip.
      const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
      const auto waitMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(untilDue, 0, 10));
      std::uint32_t index = 0;
      const std::uint32_t r =
          Q77_SchedExecuteWaitFirst(handles_.data(), static_cast<std::uint32_t>(handles_.size()), waitMs, &index);
      if (r == Q77_ERR_NONE || r == Q77_ERR_BAD_TRANSACTION) takeAt(index);
      continue;
    }
    if (!handles_.empty()) deadline = std::min(deadline, now + kLookAgain);
    waitFor(deadline);
  }
  // Stopping: what is in flight ends within its time-out and goes back to its
  // pool; nothing of it is published any more.
  for (Q77_HTRANSACT t : handles_) Q77_SchedExecuteFinish(t, nullptr);
  checksInFlight_ = 0;
  handles_.clear();
  owners_.clear();
}

void Scanner::takeEnded() {
  std::uint32_t index = 0;
  while (!handles_.empty()) {
    const std::uint32_t r =
        Q77_SchedExecuteWaitFirst(handles_.data(), static_cast<std::uint32_t>(handles_.size()), 0, &index);
    if (r != Q77_ERR_NONE && r != Q77_ERR_BAD_TRANSACTION) return;
    takeAt(index);
  }
}

bool Scanner::waitFor(Steady::time_point deadline) {
  std::unique_lock<std::mutex> lock(lock_);
  return wake_.wait_until(lock, deadline, [&] { return woken_ || stopping_; });
}

void Scanner::begin(std::size_t m, Steady::time_point now) {
  Mm& mm = mms_[m];
  if (!mm.worker->beginScan()) {
    mm.waiting = true;  // still due: it starts once the MM is free
    return;
  }
  mm.next += period_;
  if (mm.next < now) mm.next = now;  // a scan that came late does not catch up
  MmWorker::Starts starts;
  if (!mm.worker->startReads(starts)) return;  // the service thread scans it
  mm.scanning = true;
  mm.silent = false;
  mm.inFlight = 0;
  add(m, starts);  // the MM's check first, so it goes out first
  if (mm.inFlight == 0) {
    mm.scanning = false;
    mm.worker->finishScan();
  }
}

void Scanner::add(std::size_t m, const MmWorker::Starts& starts) {
  for (std::size_t i = 0; i < starts.count; ++i) {
    const auto [t, slot] = starts.items[i];
    // A start that failed leaves the transaction ended at once, its status for the taking.
    Q77_SchedExecuteStart(t, timeoutMs_);
    handles_.push_back(t);
    owners_.push_back(InFlight{m, slot});
    if (slot == MmWorker::kCheckSlot) ++checksInFlight_;
    ++mms_[m].inFlight;
  }
}

void Scanner::takeAt(std::uint32_t index) {
  Q77_HTRANSACT t = handles_[index];
  const InFlight owner = owners_[index];
  handles_[index] = handles_.back();
  owners_[index] = owners_.back();
  handles_.pop_back();
  owners_.pop_back();
  const std::uint32_t status = Q77_SchedExecuteFinish(t, nullptr);
  if (owner.slot == MmWorker::kCheckSlot) --checksInFlight_;
  Mm& mm = mms_[owner.mm];
  --mm.inFlight;
  if (!mm.silent) {
    MmWorker::Starts again;
    mm.worker->take(owner.slot, status, again);
    add(owner.mm, again);
    if (owner.slot == MmWorker::kCheckSlot && mm.inFlight > 0 && mm.worker->silentCheck()) {
      mm.silent = true;
      mm.worker->publishSilent();
    }
  }
  if (mm.inFlight > 0) return;
  mm.scanning = false;
  if (mm.silent)
    mm.worker->endSilentScan();
  else
    mm.worker->finishScan();
}

}  // namespace q77bridge
