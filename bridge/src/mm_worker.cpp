#include "mm_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "q7700.h"
#include "topics.h"
#include "write.h"

namespace q77bridge {
namespace {

using Steady = std::chrono::steady_clock;

// Whether a value differs enough from what was published to go out again.
bool changed(const ChannelValue& now, const std::optional<double>& before, double deadband) {
  if (now.value.has_value() != before.has_value()) return true;
  if (!now.value) return false;
  if (now.analog) return std::fabs(*now.value - *before) > deadband || (deadband == 0 && *now.value != *before);
  return *now.value != *before;
}

}  // namespace

MmWorker::MmWorker(std::uint32_t hbd, const MmConfig& mm, const BridgeConfig& bridge, const std::string& clientId,
                   MqttLink& link)
    : link_{hbd, bridge.timeoutMs, bridge.retries},
      mm_(mm),
      bridge_(bridge),
      clientId_(clientId),
      mqtt_(link),
      statusTopic_(mmStatusTopic(bridge.site, mm.address)) {}

MmWorker::~MmWorker() { stop(); }

void MmWorker::start() { thread_ = std::thread([this] { run(); }); }

void MmWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool MmWorker::enqueue(Command command) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (commands_.size() >= kCommandQueue) return false;
    commands_.push_back(std::move(command));
  }
  wake_.notify_all();
  return true;
}

void MmWorker::run() {
  const auto period = std::chrono::milliseconds(bridge_.scanMs);
  // The MMs' scans are spread over the period, so their messages do not all
  // reach the broker in one burst.
  auto next = Steady::now() + period * link_.hbd / std::max<std::size_t>(1, bridge_.mms.size());
  while (true) {
    handleCommands();
    scan();
    next += period;
    const auto now = Steady::now();
    if (next < now) next = now;  // a scan that overran starts the next one at once, without catching up
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_ && Steady::now() < next) {
      if (!commands_.empty()) {
        lock.unlock();
        handleCommands();
        lock.lock();
        continue;
      }
      wake_.wait_until(lock, next);
    }
    if (stopping_) return;
  }
}

// Registers the IOMs and starts every module that is new at its port. An MM
// that reports its reset flag is brought online first; its modules were reset
// with it, so every one is started again.
bool MmWorker::registerIoms() {
  std::int16_t count = 0;
  std::array<std::int16_t, 16> ids{};
  std::array<std::uint8_t, 16> flags{};
  const auto registerAll = [&] {
    return Q77_RegisterAllIoms(link_.hbd, link_.timeoutMs, &count, ids.data(), flags.data(), link_.retries);
  };
  std::uint32_t result = registerAll();
  bool restartAll = false;
  if (result == Q77_ERR_MM_RESET) {
    if (Q77_ResetNetwork(link_.hbd) != 1) {
      goOffline("the network reset failed", result);
      return false;
    }
    restartAll = true;
    result = registerAll();
  }
  if (result != 0 && (result & 0xF00u) != Q77_ERR_IOM_STATUS) {
    const bool silent = result == Q77_ERR_TIMEOUT || result == Q77_ERR_SEND;
    goOffline(std::string(silent ? "no answer while registering the IOMs: " : "registering the IOMs failed: ") +
                  Q77_StatusText(result),
              result);
    return false;
  }
  std::uint16_t mmFirmware = 0;
  std::array<std::uint16_t, 16> firmware{};
  Q77_HTRANSACT t = Q77_SchedOpen(link_.hbd, link_.retries);
  if (t != nullptr) {
    Q77_Sched7700_GetFirmwareVersion(t, Q77_MM_PORT, &mmFirmware);
    for (std::uint8_t p = 0; p < 16; ++p) {
      if (ids[p] != 0) Q77_Sched7700_GetFirmwareVersion(t, p, &firmware[p]);
    }
    if (Q77_SchedExecute(t, link_.timeoutMs, nullptr) == 0) firmware_ = mmFirmware;
  }
  for (int p = 0; p < 16; ++p) {
    PortState& port = ports_[p];
    const int model = ids[p];
    const bool same = port.io && port.io->model() == model;
    if (same && !restartAll) continue;
    healthDirty_ = true;
    port = PortState{};
    if (model == 0) continue;
    port.io = std::make_unique<ModuleIo>(p, model, mm_.module(p), bridge_.deadband);
    port.firmware = firmware[p];
    port.note = port.io->start(link_);
    for (const ChannelValue& c : port.io->channels())
      port.topics.push_back(valueTopic(bridge_.site, mm_.address, p, model, c.name));
    port.last.resize(port.io->channels().size());
  }
  registered_ = true;
  lastRegister_ = Steady::now();
  return true;
}

void MmWorker::goOffline(const std::string& reason, std::uint32_t status) {
  if (online_ || reason_ != reason) healthDirty_ = true;
  online_ = false;
  registered_ = false;
  reason_ = reason;
  lastStatus_ = status;
  rttMs_.reset();
}

void MmWorker::scan() {
  if (republish_.exchange(false)) {
    healthDirty_ = true;
    for (PortState& p : ports_) {
      for (Published& last : p.last) last.sent = false;
    }
  }
  const auto interval = std::chrono::milliseconds(bridge_.statusIntervalMs);
  if (!registered_ || Steady::now() - lastRegister_ >= interval) registerIoms();

  if (registered_) {
    // The MM itself: its round trip, and its link mask, whose change means
    // modules came or went.
    std::uint16_t mask = 0;
    Q77_HTRANSACT t = Q77_SchedOpen(link_.hbd, link_.retries);
    std::uint32_t status = Q77_ERR_BAD_TRANSACTION;
    const auto sent = Steady::now();
    if (t != nullptr) {
      Q77_Sched7700_Nop(t, Q77_MM_PORT);
      Q77_Sched7705_GetLinkStatus(t, &mask);
      status = Q77_SchedExecute(t, link_.timeoutMs, nullptr);
    }
    if (status != 0) {
      const bool silent = status == Q77_ERR_TIMEOUT || status == Q77_ERR_SEND;
      goOffline(std::string(silent ? "no answer: " : "the scan failed: ") + Q77_StatusText(status), status);
    } else {
      rttMs_ = std::chrono::duration<double, std::milli>(Steady::now() - sent).count();
      if (!online_) healthDirty_ = true;
      online_ = true;
      reason_.clear();
      if (linkMask_ && *linkMask_ != mask) registerIoms();
      linkMask_ = mask;
    }
  }
  if (online_) {
    std::uint32_t worst = 0;
    for (PortState& port : ports_) {
      if (!port.io || !port.io->known()) continue;
      const auto t = Clock::now();
      const std::uint32_t status = port.io->read(link_);
      if (status != 0 && worst == 0) worst = status;
      publishValues(port, status, t);
    }
    if (worst != lastStatus_) healthDirty_ = true;
    lastStatus_ = worst;
  }
  if (healthDirty_ || Steady::now() - lastHealth_ >= interval) publishHealth();
}

void MmWorker::publishValues(PortState& port, std::uint32_t status, Clock::time_point t) {
  const std::vector<ChannelValue>& channels = port.io->channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const ChannelValue& c = channels[i];
    if (!port.io->publishes(c)) continue;
    Published& last = port.last[i];
    if (last.sent && last.status == status && !changed(c, last.value, port.io->deadband())) continue;
    if (!mqtt_.publish(port.topics[i], valuePayload(t, c, status), 0, false)) continue;  // again next scan
    last = Published{true, c.value, status};
  }
}

Health MmWorker::health() const {
  Health h;
  h.online = online_;
  h.bridge = clientId_;
  h.reason = reason_;
  h.firmware = firmware_;
  for (int p = 0; p < 16; ++p) {
    const PortState& port = ports_[p];
    if (port.io) h.ioms.push_back(MapEntry{p, port.io->model(), port.firmware, port.note});
  }
  Q77_ReadStatistics(link_.hbd, h.stats.data());
  h.rttMs = rttMs_;
  h.status = lastStatus_;
  return h;
}

void MmWorker::publishHealth() {
  if (!mqtt_.publish(statusTopic_, healthPayload(Clock::now(), health()), 1, true)) return;  // again next scan
  healthDirty_ = false;
  lastHealth_ = Steady::now();
}

void MmWorker::publishStopped() {
  Health h = health();
  h.online = false;
  h.reason = "the bridge stopped";
  h.rttMs.reset();
  mqtt_.publish(statusTopic_, healthPayload(Clock::now(), h), 1, true);
}

void MmWorker::handleCommands() {
  while (true) {
    Command c;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (commands_.empty()) return;
      c = std::move(commands_.front());
      commands_.pop_front();
    }
    handle(c);
  }
}

void MmWorker::handle(const Command& c) {
  WriteResult result;
  if (c.kind != WriteKind::ComSend) {
    // The topic names a model; the port must hold it now.
    const int registered = ports_[c.port].io ? ports_[c.port].io->model() : 0;
    if (!registered_ || registered != c.model) {
      result.status = !registered_ ? (lastStatus_ != 0 ? lastStatus_ : Q77_ERR_TIMEOUT)
                      : registered == 0 ? Q77_ERR_NO_IOM + static_cast<std::uint32_t>(c.port)
                                        : Q77_ERR_WRONG_IOM + static_cast<std::uint32_t>(c.port);
      mqtt_.publish(c.resultTopic, resultPayload(Clock::now(), c, result), 1, false);
      return;
    }
  }
  result = execute(link_, c);
  if (!mqtt_.publish(c.resultTopic, resultPayload(Clock::now(), c, result), 1, false))
    std::fprintf(stderr, "q77-bridge: the result on %s could not be published\n", c.resultTopic.c_str());
}

}  // namespace q77bridge
