// One MM: it attaches to the IOMs, puts the bridge's configuration into
// them, scans them every scan period, publishes what changed and the MM's
// health, and carries out the commands for the MM between scans.
//
// Two threads take turns with an MM, one at a time (the library's attaching
// must not overlap other calls for the same MM): the bridge's one Scanner,
// which reads the modules of every MM in steady state with transactions in
// flight together, and the MM's own service thread, which sleeps until it is
// needed and then does what blocks: attaching, configuring, putting settings
// back, COM traffic and commands. An MM that is silent keeps only its own
// service thread waiting.
//
// A value that may be wrong never goes out as good: while a module's reset
// flag is up, its 7741 ranges disagree with the configured types, or the MM
// is silent, its values go out as "v": null with a non-zero status and a
// text, until the configuration is back and a read succeeded.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "config.h"
#include "module_io.h"
#include "mqtt_link.h"
#include "payloads.h"
#include "q7700.h"

namespace q77bridge {

using Steady = std::chrono::steady_clock;

class MmWorker {
 public:
  static constexpr std::size_t kCommandQueue = 32;
  // The transactions of one stepwise scan, by slot: the MM's own check; the
  // modules' reads, as many together in one transaction as fit, by the first
  // port of each; and reads of single modules again, by port.
  static constexpr int kCheckSlot = 0;
  static constexpr int kGroupSlot = 1;    // + the first port
  static constexpr int kSingleSlot = 17;  // + the port
  // One transaction for the scanner to start, and its slot.
  struct Starts {
    std::array<std::pair<Q77_HTRANSACT, int>, 17> items{};
    std::size_t count = 0;
    void add(Q77_HTRANSACT t, int slot) { items[count++] = {t, slot}; }
  };

  MmWorker(std::uint32_t hbd, const MmConfig& mm, const BridgeConfig& bridge, const std::string& clientId,
           MqttLink& link);
  ~MmWorker();
  MmWorker(const MmWorker&) = delete;
  MmWorker& operator=(const MmWorker&) = delete;

  const std::string& address() const { return mm_.address; }
  const MmConfig& config() const { return mm_; }
  // The model attached at port now (0: none); any thread.
  int model(int port) const { return models_[static_cast<std::size_t>(port & 15)].load(); }
  // The port and channel a configured channel name stands for; any thread.
  std::optional<std::pair<int, std::string>> named(const std::string& name) const;
  // Starts the service thread; wake is called whenever the MM is free again.
  void start(std::function<void()> wake);
  void stop();
  // From the network thread. False when the queue is full.
  bool enqueue(Command command);

  // The scanner's side, in this order for one scan. beginScan() takes the MM
  // (false: the service thread has it or commands wait; the scan comes
  // later). Then either startReads() gives the transactions for the scanner
  // to start, or it returns false and the MM went to its service thread for
  // a scan that blocks. Each transaction's final status goes to take(),
  // which may give further transactions to start; once all are taken,
  // finishScan() publishes, or hands what is left to do to the service
  // thread, and frees the MM. When the MM's own check finds it silent
  // (silentCheck()), publishSilent() says so at once, and endSilentScan()
  // frees the MM once the rest of its transactions are taken (their answers
  // land in this MM's buffers, so nothing else may have it before).
  bool beginScan();
  bool startReads(Starts& starts);
  void take(int slot, std::uint32_t status, Starts& again);
  bool silentCheck() const;
  void finishScan();
  void publishSilent();
  void endSilentScan();
  // After a reconnect: the health and every value go out again.
  void republish() { republish_ = true; }
  // After stop(): the retained health says the bridge stopped.
  void publishStopped();

 private:
  struct Published {
    bool sent = false;
    std::optional<double> value;
    std::uint32_t status = 0;
  };
  struct PortState {
    std::unique_ptr<ModuleIo> io;
    std::uint16_t firmware = 0;
    bool configured = false;          // the bridge's configuration is in the module
    std::uint32_t problem = 0;        // why not (0: it is)
    std::string problemText;
    std::vector<std::string> topics;  // per channel
    std::vector<Published> last;
  };

  // What a stepwise scan brought, until the scan is published.
  struct Reads {
    Clock::time_point t;         // the values' time: when the reads went out
    Steady::time_point sent;
    std::uint64_t attachGeneration = 0;
    std::uint32_t check = Q77_ERR_PENDING;
    std::uint16_t mask = 0;
    std::optional<double> rttMs;
    std::array<std::uint16_t, 16> groups{};  // the ports read together, by the first one
    std::array<bool, 16> read{};
    std::array<ModuleIo::ReadResult, 16> results;
  };
  enum class Owner { None, Scanner, Service };

  void run();
  void release();
  void handOver(bool withReads);
  bool needsService() const;
  bool attach(bool restartAll);
  void configurePort(int p);
  void clearResetFlag(int p);
  void scan(const Reads* reads);
  void scanPort(int p, const Reads* reads);
  void markMmReset(std::uint32_t status);
  void publishValues(PortState& port, std::uint32_t status, Clock::time_point t);
  void publishStale(PortState& port, std::uint32_t status, const std::string& text);
  void publishHealth();
  void publishChannels();
  void goOffline(const std::string& reason, std::uint32_t status);
  void openComPorts();
  void pollComPorts();
  void handleCommands();
  void handle(const Command& command);
  void answer(const Command& command, const std::string& payload);
  Health health() const;
  std::string channelTopic(int port, int model, const ChannelValue& channel) const;

  Link link_;
  MmConfig mm_;
  BridgeConfig bridge_;
  std::string clientId_;
  MqttLink& mqtt_;
  std::string statusTopic_;

  std::thread thread_;
  std::function<void()> wakeScanner_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  Owner owner_ = Owner::None;  // under lock_
  bool serviceScan_ = false;   // under lock_: the service thread is to scan
  bool serviceReads_ = false;  // under lock_: with what reads_ holds
  std::atomic<bool> republish_{false};
  std::array<std::atomic<int>, 16> models_{};

  // Owned by the MM's thread.
  bool registered_ = false;
  bool attachTried_ = false;
  bool online_ = false;
  bool healthDirty_ = true;
  bool channelsDirty_ = true;
  bool comsOpen_ = false;
  std::string reason_ = "starting";
  std::uint32_t lastStatus_ = 0;
  std::optional<std::uint16_t> firmware_;
  std::optional<std::uint16_t> linkMask_;
  std::optional<double> rttMs_;
  std::vector<PortState> ports_ = std::vector<PortState>(16);
  std::chrono::steady_clock::time_point lastHealth_{}, lastRegister_{};
  std::uint64_t attachGeneration_ = 0;  // counts attaches: reads from before one are not used
  std::array<bool, 16> readApart_{};    // a module whose read did not fit beside the ones before it
  Reads reads_;
};

}  // namespace q77bridge
