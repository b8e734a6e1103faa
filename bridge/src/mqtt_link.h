// The bridge's connection to its broker, with a network thread of its own
// that is the only one to call libmosquitto once it runs: it writes what the
// other threads publish, reads (acknowledgements, commands), keeps the
// connection alive and reconnects with a back-off that doubles from
// reconnect_min_s to reconnect_max_s. Publishing only queues the message, so
// no two threads meet inside libmosquitto; the network thread sends what
// queued in one go, corked, so that many messages cost few TCP segments, and
// a Batch makes a scan's messages one such go. What is handed over and not
// yet written is bounded: past queue_limit, and while the broker is away,
// publish() refuses and the caller keeps only its latest state. It speaks
// MQTT 5, for response topics, correlation data and the subscription
// options that keep the bridge's own messages and retained commands apart.
// The process must ignore SIGPIPE: a write to a connection the broker just
// closed then fails instead of ending it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

  // Opens the connection's socket and sends the connect; a broker that is
  // away is retried by the network thread.
  void connect();
  // Starts the network thread (connecting first unless connect() was called);
  // a broker that is away is retried.
  void start();
  // Subscribes at QoS 1 without the bridge's own messages, retained flags as
  // published; on the network thread (in the connected handler).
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

  // Messages published while a Batch lives (on any thread) go to the
  // network thread together when the last Batch ends: a scan's values cost
  // one wake-up of that thread and few TCP segments. A Batch is kept only
  // around code that does not block.
  class Batch {
   public:
    explicit Batch(MqttLink& link) : link_(link) { link_.hold(true); }
    ~Batch() { link_.hold(false); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    MqttLink& link_;
  };

  std::uint64_t published() const { return published_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  struct Outgoing {
    std::string topic, payload, correlation;
    int qos = 0;
    bool retain = false;
  };
  void hold(bool on);
  void run();
  void sendQueued();
  void cork(bool on);
  void wake();
  // Waits up to timeout for wake(); false when stopping.
  bool pause(std::chrono::milliseconds timeout);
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
  std::thread thread_;
  int wakeFd_ = -1;  // an eventfd: wakes the network thread from its poll
  std::atomic<bool> stopping_{false};
  std::chrono::milliseconds backOff_{0};  // on the network thread
  std::mutex queueLock_;
  std::deque<Outgoing> queue_;  // under queueLock_
  int holds_ = 0;               // under queueLock_: Batches alive
  std::mutex drainLock_;
  std::condition_variable drained_;
};

}  // namespace q77bridge
