#include "quick_silence.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace gui_test {
namespace {

struct State {
  std::mutex lock;
  DriverApi real;
  std::set<std::uint32_t> shortBoards;
  std::optional<std::set<std::string>> answering;  // when set, only these answer
  bool shortRestores = false;
  std::map<std::uint32_t, std::string> addressOf;   // of each board opened
  std::unordered_map<Q77_HTRANSACT, std::uint32_t> boardOf;  // of each transaction opened

  bool isShort(std::uint32_t hbd) {
    if (shortBoards.count(hbd) != 0) return true;
    if (!answering) return false;
    auto address = addressOf.find(hbd);
    return address != addressOf.end() && answering->count(address->second) == 0;
  }
  std::int32_t cap(std::uint32_t hbd, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> hold(lock);
    if (!isShort(hbd)) return timeoutMs;
    return timeoutMs < 0 ? kShort() : std::min(timeoutMs, kShort());
  }
  std::int32_t capOf(Q77_HTRANSACT h, std::int32_t timeoutMs) {
    std::uint32_t hbd = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      auto found = boardOf.find(h);
      if (found == boardOf.end()) return timeoutMs;
      hbd = found->second;
    }
    return cap(hbd, timeoutMs);
  }
  static std::int32_t kShort() { return QuickSilence::kShortTimeoutMs; }
};

State& state() {
  static State s;
  return s;
}

Driver& library() {
  static Driver driver;
  return driver;
}

}  // namespace

DriverApi QuickSilence::table() {
  state().real = library().api();
  DriverApi table = state().real;
  table.BoardOpen = [](std::uint32_t hbd, const char* local, const char* mm) {
    {
      std::lock_guard<std::mutex> hold(state().lock);
      state().addressOf[hbd] = mm != nullptr ? mm : "";
    }
    return state().real.BoardOpen(hbd, local, mm);
  };
  table.SchedOpen = [](std::uint32_t hbd, std::int32_t retries) {
    Q77_HTRANSACT h = state().real.SchedOpen(hbd, retries);
    std::lock_guard<std::mutex> hold(state().lock);
    state().boardOf[h] = hbd;
    return h;
  };
  table.SchedExecuteStart = [](Q77_HTRANSACT h, std::int32_t timeoutMs) {
    return state().real.SchedExecuteStart(h, state().capOf(h, timeoutMs));
  };
  table.SchedExecute = [](Q77_HTRANSACT h, std::int32_t timeoutMs, std::uint8_t* status) {
    return state().real.SchedExecute(h, state().capOf(h, timeoutMs), status);
  };
  table.RegisterAllIoms = [](std::uint32_t hbd, std::int32_t timeoutMs, std::int16_t* count, std::int16_t* ids,
                             std::uint8_t* status, std::int32_t retries) {
    return state().real.RegisterAllIoms(hbd, state().cap(hbd, timeoutMs), count, ids, status, retries);
  };
  table.M7746_RestoreCalibrations = [](std::uint32_t hbd, std::uint8_t port, std::int32_t timeoutMs,
                                       std::uint8_t channel) {
    bool cut = false;
    {
      std::lock_guard<std::mutex> hold(state().lock);
      cut = state().shortRestores;
    }
    const std::int32_t waitMs = cut ? std::min(timeoutMs, QuickSilence::kShortTimeoutMs) : timeoutMs;
    return state().real.M7746_RestoreCalibrations(hbd, port, waitMs, channel);
  };
  table.ResetIom = [](std::uint32_t hbd, std::uint8_t port, std::int32_t timeoutMs, std::int32_t retries) {
    return state().real.ResetIom(hbd, port, state().cap(hbd, timeoutMs), retries);
  };
  return table;
}

void QuickSilence::setShort(int hbd, bool on) {
  std::lock_guard<std::mutex> hold(state().lock);
  if (on) {
    state().shortBoards.insert(static_cast<std::uint32_t>(hbd));
  } else {
    state().shortBoards.erase(static_cast<std::uint32_t>(hbd));
  }
}

}  // namespace gui_test

namespace gui_test {

void QuickSilence::answeringOnly(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> hold(state().lock);
  state().answering = std::set<std::string>(addresses.begin(), addresses.end());
}

void QuickSilence::shortRestores(bool on) {
  std::lock_guard<std::mutex> hold(state().lock);
  state().shortRestores = on;
}

void QuickSilence::reset() {
  std::lock_guard<std::mutex> hold(state().lock);
  state().shortRestores = false;
  state().shortBoards.clear();
  state().answering.reset();
}

}  // namespace gui_test
