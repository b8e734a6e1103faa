// The bridge's connection to its broker, on libmosquitto's own network
// thread. It reconnects by itself with a back-off that doubles from
// reconnect_min_s to reconnect_max_s. What is handed over and not yet written
// is bounded: past queue_limit, and while the broker is away, publish()
// refuses and the caller keeps only its latest state. It speaks MQTT 5, for
// response topics, correlation data and the subscription options that keep
// the bridge's own messages and retained commands apart.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "config.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace q77bridge {

// A message from the broker, as the network thread hands it over.
struct Incoming {
  std::string topic;
  std::string_view payload;
  bool retained = false;       // kept by the broker (retain-as-published: also a live retained publish)
  std::string responseTopic;   // MQTT 5: where the sender wants the answer; empty for none
  std::string correlation;     // MQTT 5 correlation data, echoed with the answer
};

class MqttLink {
 public:
  struct Handlers {
    std::function<void()> connected;  // on the network thread, after each (re)connect
    std::function<void(const struct Incoming& message)> message;
  };

  // Throws std::runtime_error when libmosquitto refuses an option (a TLS file
  // that cannot be read, for one); the text never holds the password.
  MqttLink(const BrokerConfig& broker, const std::string& clientId, const std::string& password,
           const std::string& willTopic, const std::string& willPayload, int queueLimit, Handlers handlers);
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Opens the connection's socket and sends the connect. Called before the
  // driver opens its many sockets: libmosquitto's network loop waits with
  // select(), which takes no descriptor above 1023, and a reconnect reuses
  // the lowest free one, which the first socket left.
  void connect();
  // Starts the network thread (connecting first unless connect() was called);
  // a broker that is away is retried.
  void start();
  // Subscribes at QoS 1 without the bridge's own messages, retained flags as published.
  void subscribe(const std::string& filter);
  // False, and nothing sent, while the broker is away or the queue is full.
  // correlation: MQTT 5 correlation data for an answer on a response topic.
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               const std::string& correlation = "");
  bool connected() const { return connected_; }
  // Waits until everything handed over was written (QoS 0) or acknowledged
  // (QoS 1), at most for timeout; false when time ran out.
  bool drain(std::chrono::milliseconds timeout);
  // Disconnects cleanly (no last will) and ends the network thread.
  void stop();

  std::uint64_t published() const { return published_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* props);

  BrokerConfig broker_;
  Handlers handlers_;
  int queueLimit_;
  mosquitto* mosq_ = nullptr;
  bool started_ = false;
  bool connectCalled_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<std::uint64_t> published_{0}, dropped_{0};
  std::mutex drainLock_;
  std::condition_variable drained_;
};

}  // namespace q77bridge
