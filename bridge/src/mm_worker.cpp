#include "mm_worker.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "discovery.h"
#include "q7700.h"
#include "topics.h"
#include "write.h"

namespace q77bridge {
namespace {

// Whether a value differs enough from what was published to go out again.
bool changed(const ChannelValue& now, const std::optional<double>& before, double deadband) {
  if (now.value.has_value() != before.has_value()) return true;
  if (!now.value) return false;
  if (now.analog) return std::fabs(*now.value - *before) > deadband || (deadband == 0 && *now.value != *before);
  return *now.value != *before;
}

// No answer at all: the MM is away (as opposed to an answer with flags).
bool silent(std::uint32_t status) {
  const std::uint32_t c = Q77_STATUS_CLASS(status);
  return c == Q77_ERR_TIMEOUT || c == Q77_ERR_SEND;
}

constexpr std::uint8_t kResetFlag = 0x80;

}  // namespace

MmWorker::MmWorker(std::uint32_t hbd, const MmConfig& mm, const BridgeConfig& bridge, const std::string& clientId,
                   MqttLink& link)
    : link_{hbd, bridge.timeoutMs, bridge.retries},
      mm_(mm),
      bridge_(bridge),
      clientId_(clientId),
      mqtt_(link),
      statusTopic_(mmStatusTopic(bridge.site, mm.topicName())) {}

MmWorker::~MmWorker() { stop(); }

void MmWorker::start(std::function<void()> wake) {
  wakeScanner_ = std::move(wake);
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "q77-mm");
}

void MmWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::pair<int, std::string>> MmWorker::named(const std::string& name) const {
  for (const ModuleConfig& m : mm_.modules) {
    for (const auto& [channel, n] : m.names) {
      if (n == name) return std::pair{m.port, channel};
    }
  }
  return std::nullopt;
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

// The service thread: commands as they come, and the scans the scanner
// hands over, each while it has the MM.
void MmWorker::run() {
  while (true) {
    bool scanNow = false, withReads = false;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [&] { return stopping_ || serviceScan_ || (owner_ == Owner::None && !commands_.empty()); });
      if (stopping_) return;
      owner_ = Owner::Service;
      scanNow = std::exchange(serviceScan_, false);
      withReads = std::exchange(serviceReads_, false);
    }
    // A command that comes before the MM was ever attached waits for that,
    // instead of being answered as if the MM did not answer.
    if (!attachTried_) {
      scan(nullptr);
      scanNow = false;
    }
    handleCommands();
    if (scanNow) scan(withReads ? &reads_ : nullptr);
    handleCommands();
    release();
  }
}

// The MM is free: the service thread takes it for commands that came in
// meanwhile, the scanner for a scan that is due.
void MmWorker::release() {
  bool commands = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    owner_ = Owner::None;
    commands = !commands_.empty();
  }
  if (commands) wake_.notify_all();
  if (wakeScanner_) wakeScanner_();
}

void MmWorker::handOver(bool withReads) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    owner_ = Owner::Service;
    serviceScan_ = true;
    serviceReads_ = withReads;
  }
  wake_.notify_all();
}

bool MmWorker::beginScan() {
  std::lock_guard<std::mutex> lock(lock_);
  if (owner_ != Owner::None || !commands_.empty() || stopping_) return false;
  owner_ = Owner::Scanner;
  return true;
}

// In steady state (attached, answering, every module configured) the MM's
// check and every module's read go out together; anything else is a scan
// that blocks, on the service thread. The modules' reads share transactions,
// as many as fit in one datagram each: a scan of 16 modules costs a few
// exchanges, not 16. A shared read whose status is not clean says nothing
// about which module it concerns, so its modules are read again one by one
// (take()), and each gets the status of its own read, as when read alone.
bool MmWorker::startReads(Starts& starts) {
  bool steady = registered_ && online_;
  for (const PortState& port : ports_) steady = steady && (!port.io || !port.io->known() || port.configured);
  if (!steady) {
    handOver(false);
    return false;
  }
  reads_.t = Clock::now();
  reads_.sent = Steady::now();
  reads_.attachGeneration = attachGeneration_;
  reads_.check = Q77_ERR_PENDING;
  reads_.rttMs.reset();
  reads_.read.fill(false);
  reads_.groups.fill(0);
  const auto open = [&] { return Q77_SchedOpen(link_.hbd, link_.retries); };
  // The MM itself: its round trip, its reset flag, and its link mask, whose
  // change means modules came or went.
  if (Q77_HTRANSACT t = open()) {
    Q77_Sched7700_Nop(t, Q77_MM_PORT);
    Q77_Sched7705_GetLinkStatus(t, &reads_.mask);
    starts.add(t, kCheckSlot);
  } else {
    reads_.check = Q77_ERR_BAD_TRANSACTION;
  }
  Q77_HTRANSACT group = nullptr;
  int first = 0;
  const auto close = [&] {
    if (group != nullptr) starts.add(group, kGroupSlot + first);
    group = nullptr;
  };
  // Adds port p's read to the open group, or to a new one.
  const auto add = [&](int p) {
    if (group == nullptr) {
      group = open();
      first = p;
      if (group == nullptr) return Q77_ERR_BAD_TRANSACTION;
    }
    const std::uint32_t status = ports_[static_cast<std::size_t>(p)].io->startRead(group);
    if (status == Q77_ERR_NONE) reads_.groups[static_cast<std::size_t>(first)] |= static_cast<std::uint16_t>(1u << p);
    return status;
  };
  for (int p = 0; p < 16; ++p) {
    PortState& port = ports_[static_cast<std::size_t>(p)];
    if (!port.io || !port.io->known()) continue;
    if (readApart_[static_cast<std::size_t>(p)]) close();
    std::uint32_t status = add(p);
    if (status == Q77_ERR_TOO_BIG && reads_.groups[static_cast<std::size_t>(first)] != 0) {
      // It does not fit beside the modules before it: their group is built
      // again without it, and from now on it starts a group of its own.
      readApart_[static_cast<std::size_t>(p)] = true;
      Q77_SchedExecuteFinish(group, nullptr);  // never started: back to the pool, nothing sent
      group = nullptr;
      const std::uint16_t members = reads_.groups[static_cast<std::size_t>(first)];
      reads_.groups[static_cast<std::size_t>(first)] = 0;
      for (int q = 0; q < p; ++q) {
        if (members & (1u << q)) add(q);
      }
      close();
      status = add(p);
    }
    if (status != Q77_ERR_NONE) {
      // Read alone it fails the same way: its status is its result.
      if (group != nullptr && reads_.groups[static_cast<std::size_t>(first)] == 0) {
        Q77_SchedExecuteFinish(group, nullptr);
        group = nullptr;
      }
      reads_.results[static_cast<std::size_t>(p)] = port.io->takeRead(link_.hbd, status);
      reads_.read[static_cast<std::size_t>(p)] = true;
    }
  }
  close();
  return true;
}

void MmWorker::take(int slot, std::uint32_t status, Starts& again) {
  if (slot == kCheckSlot) {
    reads_.check = status;
    reads_.rttMs = std::chrono::duration<double, std::milli>(Steady::now() - reads_.sent).count();
    return;
  }
  const auto takeOne = [&](int p, std::uint32_t s) {
    reads_.results[static_cast<std::size_t>(p)] = ports_[static_cast<std::size_t>(p)].io->takeRead(link_.hbd, s);
    reads_.read[static_cast<std::size_t>(p)] = true;
  };
  if (slot >= kSingleSlot) return takeOne(slot - kSingleSlot, status);
  const std::uint16_t members = reads_.groups[static_cast<std::size_t>(slot - kGroupSlot)];
  for (int p = 0; p < 16; ++p) {
    if ((members & (1u << p)) == 0) continue;
    // Clean, or no answer at all (which holds for every module alike): taken as it is.
    if (status == Q77_ERR_NONE || silent(status)) {
      takeOne(p, status);
      continue;
    }
    Q77_HTRANSACT t = Q77_SchedOpen(link_.hbd, link_.retries);
    if (t == nullptr) {
      takeOne(p, Q77_ERR_BAD_TRANSACTION);
      continue;
    }
    ports_[static_cast<std::size_t>(p)].io->startRead(t);
    again.add(t, kSingleSlot + p);
  }
}

bool MmWorker::silentCheck() const { return reads_.check != Q77_ERR_PENDING && silent(reads_.check); }

// Whether publishing this scan's reads needs a call that blocks: putting
// settings back, attaching again, COM traffic.
bool MmWorker::needsService() const {
  if (reads_.check == Q77_ERR_PENDING) return true;
  if (!Q77_STATUS_ANSWERED(reads_.check)) return false;  // offline: nothing more goes out
  if (reads_.check == Q77_ERR_MM_RESET) return true;
  if (linkMask_ && *linkMask_ != reads_.mask) return true;
  if (!mm_.coms.empty()) return true;
  if (Steady::now() - lastRegister_ >= std::chrono::milliseconds(bridge_.statusIntervalMs)) return true;
  for (int p = 0; p < 16; ++p) {
    const PortState& port = ports_[static_cast<std::size_t>(p)];
    if (!port.io || !port.io->known()) continue;
    if (!reads_.read[static_cast<std::size_t>(p)]) return true;
    const ModuleIo::ReadResult& r = reads_.results[static_cast<std::size_t>(p)];
    if (silent(r.status)) return false;  // the scan stops here, offline
    if (r.status == Q77_ERR_MM_RESET || Q77_STATUS_CLASS(r.status) == Q77_ERR_IOM_RESET || !r.suspect.empty())
      return true;
  }
  return false;
}

void MmWorker::finishScan() {
  if (needsService()) return handOver(true);
  {
    MqttLink::Batch batch(mqtt_);
    scan(&reads_);
  }
  release();
}

void MmWorker::publishSilent() {
  MqttLink::Batch batch(mqtt_);
  scan(&reads_);
}

void MmWorker::endSilentScan() { release(); }

std::string MmWorker::channelTopic(int port, int model, const ChannelValue& channel) const {
  if (const ModuleConfig* m = mm_.module(port)) {
    if (const auto n = m->names.find(channel.name); n != m->names.end())
      return namedValueTopic(bridge_.site, mm_.topicName(), n->second);
  }
  return valueTopic(bridge_.site, mm_.topicName(), port, model, channel.name);
}

// Attaches to the IOMs (which changes no module) and sets up every module
// that is new at its port. An MM that reports its reset flag has its network
// brought online first; its modules were reset with it, so every one is
// configured again, and its COM ports opened again.
bool MmWorker::attach(bool restartAll) {
  attachTried_ = true;
  ++attachGeneration_;
  readApart_.fill(false);
  std::int16_t count = 0;
  std::array<std::int16_t, 16> ids{};
  std::array<std::uint8_t, 16> flags{};
  const auto attachAll = [&] {
    return Q77_AttachAllIoms(link_.hbd, link_.timeoutMs, &count, ids.data(), flags.data(), link_.retries);
  };
  std::uint32_t result = attachAll();
  if (result == Q77_ERR_MM_RESET || restartAll) {
    if (Q77_ResetNetwork(link_.hbd) != 1) {
      goOffline("the MM was reset and bringing its network online failed", Q77_ERR_MM_RESET);
      return false;
    }
    restartAll = true;
    comsOpen_ = false;
    result = attachAll();
  }
  // The modules' own flags (reset, model flags) do not stop attaching; each port's read shows them.
  if (result != 0 && !Q77_STATUS_ANSWERED(result)) {
    goOffline(std::string(silent(result) ? "no answer while attaching the IOMs: " : "attaching the IOMs failed: ") +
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
    if (Q77_STATUS_ANSWERED(Q77_SchedExecute(t, link_.timeoutMs, nullptr))) firmware_ = mmFirmware;
  }
  for (int p = 0; p < 16; ++p) {
    PortState& port = ports_[static_cast<std::size_t>(p)];
    const int model = ids[static_cast<std::size_t>(p)];
    const bool same = port.io && port.io->model() == model;
    if (same) {
      if (restartAll) port.configured = false;
      continue;
    }
    if (port.io == nullptr && model == 0) continue;
    healthDirty_ = channelsDirty_ = true;
    // What the old module published is no longer true: its retained values say so.
    if (port.io) publishStale(port, Q77_ERR_NO_IOM + static_cast<std::uint32_t>(p), "");
    port = PortState{};
    models_[static_cast<std::size_t>(p)] = model;
    if (model == 0) continue;
    port.io = std::make_unique<ModuleIo>(p, model, mm_.module(p), bridge_.deadband);
    port.firmware = firmware[static_cast<std::size_t>(p)];
  }
  for (int p = 0; p < 16; ++p) {
    if (ports_[static_cast<std::size_t>(p)].io && !ports_[static_cast<std::size_t>(p)].configured) configurePort(p);
  }
  if (!comsOpen_) openComPorts();
  registered_ = true;
  lastRegister_ = Steady::now();
  return true;
}

// Puts the bridge's configuration into the module at port p, then clears
// its reset flag: from then on a raised flag means it was reset again.
void MmWorker::configurePort(int p) {
  PortState& port = ports_[static_cast<std::size_t>(p)];
  const std::size_t channelsBefore = port.io->channels().size();
  const std::uint32_t status = port.io->configure(link_);
  if (status != 0 && !Q77_STATUS_ANSWERED(status)) {
    port.configured = false;
    port.problem = status;
    port.problemText = std::string("putting the configuration back failed: ") + Q77_StatusText(status);
    return;
  }
  clearResetFlag(p);
  port.configured = true;
  port.problem = 0;
  port.problemText.clear();
  healthDirty_ = true;
  if (port.topics.size() != port.io->channels().size() || channelsBefore != port.io->channels().size()) {
    port.topics.clear();
    for (const ChannelValue& c : port.io->channels()) port.topics.push_back(channelTopic(p, port.io->model(), c));
    port.last.resize(port.io->channels().size());
    channelsDirty_ = true;
  }
}

void MmWorker::clearResetFlag(int p) {
  runTransaction(link_, [&](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, static_cast<std::uint8_t>(p), kResetFlag); });
}

void MmWorker::goOffline(const std::string& reason, std::uint32_t status) {
  const bool was = online_;
  if (online_ || reason_ != reason) healthDirty_ = true;
  online_ = false;
  registered_ = false;
  reason_ = reason;
  lastStatus_ = status;
  rttMs_.reset();
  // Within this scan: the health, and every value as stale.
  if (was) {
    publishHealth();
    for (PortState& port : ports_) {
      if (port.io) publishStale(port, status, "the MM does not answer: " + reason);
    }
  }
}

// One scan, with what a stepwise scan already read (reads), or reading here.
void MmWorker::scan(const Reads* reads) {
  if (republish_.exchange(false)) {
    healthDirty_ = channelsDirty_ = true;
    for (PortState& p : ports_) {
      for (Published& last : p.last) last.sent = false;
    }
  }
  const auto interval = std::chrono::milliseconds(bridge_.statusIntervalMs);
  if (!registered_) attach(false);
  // Reads from before an attach are not the modules' now.
  if (reads != nullptr && reads->attachGeneration != attachGeneration_) reads = nullptr;

  if (registered_) {
    std::uint16_t mask = 0;
    std::uint32_t status = Q77_ERR_BAD_TRANSACTION;
    std::optional<double> rtt;
    if (reads != nullptr && reads->check != Q77_ERR_PENDING) {
      status = reads->check;
      mask = reads->mask;
      rtt = reads->rttMs;
    } else {
      Q77_HTRANSACT t = Q77_SchedOpen(link_.hbd, link_.retries);
      const auto sent = Steady::now();
      if (t != nullptr) {
        Q77_Sched7700_Nop(t, Q77_MM_PORT);
        Q77_Sched7705_GetLinkStatus(t, &mask);
        status = Q77_SchedExecute(t, link_.timeoutMs, nullptr);
      }
      rtt = std::chrono::duration<double, std::milli>(Steady::now() - sent).count();
    }
    if (status == Q77_ERR_MM_RESET) {
      markMmReset(status);
      attach(true);
    } else if (!Q77_STATUS_ANSWERED(status)) {
      goOffline(std::string(silent(status) ? "no answer: " : "the scan failed: ") + Q77_StatusText(status), status);
    } else {
      rttMs_ = rtt;
      if (!online_) healthDirty_ = true;
      online_ = true;
      reason_.clear();
      if (linkMask_ && *linkMask_ != mask) attach(false);
      linkMask_ = mask;
    }
  }
  if (online_ && registered_) {
    lastStatus_ = 0;
    for (int p = 0; p < 16 && online_; ++p) scanPort(p, reads);
    if (online_) pollComPorts();
    // The periodic check of the IOM map comes after the reads, so a reset
    // flag that rose since the last scan is seen by a read first.
    if (registered_ && Steady::now() - lastRegister_ >= interval) attach(false);
  }
  if (channelsDirty_) publishChannels();
  if (healthDirty_ || Steady::now() - lastHealth_ >= interval) publishHealth();
}

void MmWorker::scanPort(int p, const Reads* reads) {
  PortState& port = ports_[static_cast<std::size_t>(p)];
  if (!port.io || !port.io->known()) return;
  if (reads != nullptr && reads->attachGeneration != attachGeneration_) reads = nullptr;
  if (!port.configured) {
    configurePort(p);
    if (!port.configured) {
      publishStale(port, port.problem, port.problemText);
      return;
    }
    reads = nullptr;  // read before the configuration was back
  }
  const bool taken = reads != nullptr && reads->read[static_cast<std::size_t>(p)];
  const auto t = taken ? reads->t : Clock::now();
  const ModuleIo::ReadResult r = taken ? reads->results[static_cast<std::size_t>(p)] : port.io->read(link_);
  if (r.status != 0 && lastStatus_ == 0) lastStatus_ = r.status;
  if (silent(r.status)) {
    // The MM went away in the middle of the scan: no module is read any longer.
    goOffline(std::string("no answer: ") + Q77_StatusText(r.status), r.status);
    return;
  }
  if (r.status == Q77_ERR_MM_RESET) {
    markMmReset(r.status);
    attach(true);
    return;
  }
  if (Q77_STATUS_CLASS(r.status) == Q77_ERR_IOM_RESET) {
    // The module lost its settings: nothing of it is good until they are back.
    publishStale(port, r.status, std::string(Q77_StatusText(r.status)) + "; putting the configuration back");
    port.configured = false;
    configurePort(p);
    return;
  }
  if (!r.suspect.empty()) {
    publishStale(port, Q77_ERR_IOM_STATUS + static_cast<std::uint32_t>(p), r.suspect);
    port.configured = false;
    configurePort(p);
    return;
  }
  if (!Q77_STATUS_ANSWERED(r.status)) {
    publishStale(port, r.status, "");
    return;
  }
  publishValues(port, r.status, t);
}

// The MM and with it every module were reset: nothing read before the
// configuration is back is good.
void MmWorker::markMmReset(std::uint32_t status) {
  for (PortState& port : ports_) {
    if (port.io) publishStale(port, status, std::string(Q77_StatusText(status)) + "; putting the configuration back");
  }
}

void MmWorker::publishValues(PortState& port, std::uint32_t status, Clock::time_point t) {
  if (!mqtt_.connected()) return;  // nothing would go out; the latest values go once it is back
  const std::vector<ChannelValue>& channels = port.io->channels();
  for (std::size_t i = 0; i < channels.size() && i < port.topics.size(); ++i) {
    const ChannelValue& c = channels[i];
    if (!port.io->publishes(c)) continue;
    Published& last = port.last[i];
    if (last.sent && last.status == status && !changed(c, last.value, port.io->deadband())) continue;
    if (!mqtt_.publish(port.topics[i], valuePayload(t, c, status), bridge_.valueQos, bridge_.retainValues))
      continue;  // again next scan
    last = Published{true, c.value, status};
  }
}

void MmWorker::publishStale(PortState& port, std::uint32_t status, const std::string& text) {
  if (!mqtt_.connected()) return;
  const auto t = Clock::now();
  const std::vector<ChannelValue>& channels = port.io->channels();
  for (std::size_t i = 0; i < channels.size() && i < port.topics.size(); ++i) {
    const ChannelValue& c = channels[i];
    if (!port.io->publishes(c)) continue;
    Published& last = port.last[i];
    // A channel never published has no retained copy to correct.
    if (last.sent && !last.value && last.status == status) continue;
    if (!mqtt_.publish(port.topics[i], staleValuePayload(t, c, status, text), bridge_.valueQos,
                       bridge_.retainValues))
      continue;
    last = Published{true, std::nullopt, status};
  }
}

Health MmWorker::health() const {
  Health h;
  h.online = online_;
  h.bridge = clientId_;
  h.reason = reason_;
  h.firmware = firmware_;
  for (int p = 0; p < 16; ++p) {
    const PortState& port = ports_[static_cast<std::size_t>(p)];
    if (port.io) h.ioms.push_back(MapEntry{p, port.io->model(), port.firmware, port.io->note(), port.problemText});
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

void MmWorker::publishChannels() {
  std::vector<ChannelInfo> channels;
  for (int p = 0; p < 16; ++p) {
    const PortState& port = ports_[static_cast<std::size_t>(p)];
    if (!port.io) continue;
    for (std::size_t i = 0; i < port.io->channels().size() && i < port.topics.size(); ++i) {
      const ChannelValue& c = port.io->channels()[i];
      if (!port.io->publishes(c)) continue;
      ChannelInfo info{port.topics[i], p, port.io->model(), c.name, c.type, c.unit, std::nullopt};
      if (const auto w = writableChannel(port.io->model(), c.name); w && mm_.allows(p, w->first)) info.writable = w->first;
      channels.push_back(std::move(info));
    }
  }
  const std::string base = mmBase(bridge_.site, mm_.topicName());
  if (!mqtt_.publish(base + "/channels", channelsPayload(Clock::now(), mm_, channels), 1, true)) return;
  if (bridge_.homeAssistant) {
    for (const auto& [topic, payload] : discoveryMessages(bridge_, mm_, statusTopic_, channels))
      mqtt_.publish(topic, payload, 1, true);
  }
  channelsDirty_ = false;
}

void MmWorker::publishStopped() {
  Health h = health();
  h.online = false;
  h.reason = "the bridge stopped";
  h.rttMs.reset();
  mqtt_.publish(statusTopic_, healthPayload(Clock::now(), h), 1, true);
}

// Sets up and opens every configured COM port; again after an MM reset.
void MmWorker::openComPorts() {
  bool all = true;
  for (const ComConfig& com : mm_.coms) {
    const auto port = static_cast<std::uint8_t>(com.port);
    std::int32_t r = Q77_ComSetMode(link_.hbd, port, com.divisor(), com.modeBits(), 0x0E, link_.timeoutMs, link_.retries);
    if (r >= 0 && r < 0x100 && (r & Q77_COM_REJECTED) == 0) r = Q77_ComOpen(link_.hbd, port, link_.timeoutMs, link_.retries);
    if (r < 0 || r >= 0x100 || (r & Q77_COM_REJECTED) != 0 || (r & Q77_COM_OPEN) == 0) {
      all = false;
      std::fprintf(stderr, "q77-bridge: %s COM%d could not be opened: %s\n", mm_.address.c_str(), com.port,
                   r >= 0x100 || r < 0 ? Q77_StatusText(static_cast<std::uint32_t>(r))
                                       : comStatusText(static_cast<std::uint8_t>(r)).c_str());
    }
  }
  comsOpen_ = all;
}

// What each configured COM port received goes out on .../com/<n>/rx.
void MmWorker::pollComPorts() {
  for (const ComConfig& com : mm_.coms) {
    const auto port = static_cast<std::uint8_t>(com.port);
    std::array<std::uint8_t, Q77_COM_MAX_SEND> buffer{};
    std::uint16_t count = static_cast<std::uint16_t>(buffer.size());
    const std::int32_t r = Q77_ComReceive(link_.hbd, port, buffer.data(), &count, link_.timeoutMs, link_.retries);
    if (r >= 0x100 && silent(static_cast<std::uint32_t>(r))) {
      goOffline(std::string("no answer: ") + Q77_StatusText(static_cast<std::uint32_t>(r)), static_cast<std::uint32_t>(r));
      return;
    }
    if (r < 0 || r >= 0x100) continue;
    if ((r & Q77_COM_OPEN) == 0) comsOpen_ = false;  // closed behind the bridge's back: opened again at the next attach
    if (count == 0) continue;
    const std::string topic = mmBase(bridge_.site, mm_.topicName()) + "/com/" + std::to_string(com.port) + "/rx";
    mqtt_.publish(topic,
                  comReceivedPayload(Clock::now(), std::string(reinterpret_cast<const char*>(buffer.data()), count),
                                     static_cast<std::uint8_t>(r)),
                  bridge_.valueQos, false);
  }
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

void MmWorker::answer(const Command& c, const std::string& payload) {
  if (!mqtt_.publish(c.resultTopic, payload, 1, false))
    std::fprintf(stderr, "q77-bridge: the result on %s could not be published\n", c.resultTopic.c_str());
  if (!c.responseTopic.empty()) mqtt_.publish(c.responseTopic, payload, 1, false, c.correlation);
}

void MmWorker::handle(const Command& c) {
  WriteResult result;
  if (c.kind != WriteKind::ComSend) {
    // The topic names a model; the port must hold it now.
    const PortState& port = ports_[static_cast<std::size_t>(c.port)];
    const int registered = port.io ? port.io->model() : 0;
    if (!registered_ || registered != c.model) {
      result.status = !registered_ ? (lastStatus_ != 0 ? lastStatus_ : Q77_ERR_TIMEOUT)
                      : registered == 0 ? Q77_ERR_NO_IOM + static_cast<std::uint32_t>(c.port)
                                        : Q77_ERR_WRONG_IOM + static_cast<std::uint32_t>(c.port);
      answer(c, resultPayload(Clock::now(), c, result));
      return;
    }
  }
  result = execute(link_, c);
  answer(c, resultPayload(Clock::now(), c, result));
}

}  // namespace q77bridge
