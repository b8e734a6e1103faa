// One MM's own thread: it registers the IOMs, scans them every scan period,
// publishes what changed and the MM's health, and carries out the commands
// for the MM between scans. The library's registration must not overlap
// other calls for the same MM, which one thread per MM guarantees.
#pragma once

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
    std::string note;
    std::vector<std::string> topics;  // per channel
    std::vector<Published> last;
  };

  void run();
  bool registerIoms();
  void scan();
  void publishValues(PortState& port, std::uint32_t status, Clock::time_point t);
  void publishHealth();
  void goOffline(const std::string& reason, std::uint32_t status);
  void handleCommands();
  void handle(const Command& command);
  Health health() const;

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

  // Owned by the MM's thread.
  bool registered_ = false;
  bool online_ = false;
  bool healthDirty_ = true;
  std::string reason_ = "starting";
  std::uint32_t lastStatus_ = 0;
  std::optional<std::uint16_t> firmware_;
  std::optional<std::uint16_t> linkMask_;
  std::optional<double> rttMs_;
  std::vector<PortState> ports_ = std::vector<PortState>(16);
  std::chrono::steady_clock::time_point lastHealth_{}, lastRegister_{};
};

}  // namespace q77bridge
