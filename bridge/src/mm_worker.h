// One MM's own thread: it attaches to the IOMs, puts the bridge's
// configuration into them, scans them every scan period, publishes what
// changed and the MM's health, and carries out the commands for the MM
// between scans. The library's attaching must not overlap other calls for
// the same MM, which one thread per MM guarantees.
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

namespace q77bridge {

class MmWorker {
 public:
  static constexpr std::size_t kCommandQueue = 32;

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
  void start();
  void stop();
  // From the network thread. False when the queue is full.
  bool enqueue(Command command);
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

  void run();
  bool attach(bool restartAll);
  void configurePort(int p);
  void clearResetFlag(int p);
  void scan();
  void scanPort(int p);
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
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  std::atomic<bool> republish_{false};
  std::array<std::atomic<int>, 16> models_{};

  // Owned by the MM's thread.
  bool registered_ = false;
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
};

}  // namespace q77bridge
