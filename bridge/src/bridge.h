// The bridge: the driver with one session per configured MM, one MmWorker
// each, the Scanner that reads them all, and the broker connection that
// carries their messages and commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "mm_worker.h"
#include "mqtt_link.h"
#include "scanner.h"

namespace q77bridge {

class Bridge {
 public:
  // Opens the driver and the MM sessions and prepares the broker connection;
  // throws std::runtime_error (ConfigError for the password) saying what failed.
  explicit Bridge(BridgeConfig config);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Connects and starts the scanner and every MM's service thread.
  void start();
  // Stops the scanner and the MMs' threads, publishes that the bridge and its MMs are offline,
  // waits a little for the broker to take it, and disconnects.
  void stop();

  const std::string& clientId() const { return clientId_; }

 private:
  void connected();
  void message(const Incoming& in);
  void answer(const Incoming& in, const std::string& resultTopic, const Rejection& rejection);

  BridgeConfig config_;
  std::string clientId_;
  std::string bridgeTopic_;
  std::vector<std::string> addresses_;
  std::unique_ptr<MqttLink> mqtt_;
  std::vector<std::unique_ptr<MmWorker>> workers_;
  std::unique_ptr<Scanner> scanner_;
  bool driverOpen_ = false;
  bool stopped_ = false;
  bool everConnected_ = false;  // on the network thread
};

// The default client id: "q77-bridge-" + the host name.
std::string defaultClientId();

}  // namespace q77bridge
