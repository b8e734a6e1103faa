// An MQTT 5 client of the test: subscribes to everything under q7700/, keeps
// every message it gets, and publishes commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct mosquitto;

namespace q77bridge::testing {

struct Received {
  std::string topic;
  nlohmann::json payload;  // null when the payload is no JSON
  bool retained = false;
  std::string raw;          // the payload as it came
  std::string correlation;  // MQTT 5 correlation data, empty for none
  std::chrono::system_clock::time_point at;
};

// A user name and password for a broker that demands them.
struct TestSubscriberLogin {
  std::string user, password;
};

class TestSubscriber {
 public:
  // Connects to 127.0.0.1:port and subscribes to filter; throws when it cannot.
  explicit TestSubscriber(int port, const std::string& filter = "q7700/#", const TestSubscriberLogin& login = {});
  ~TestSubscriber();

  // The first message (also one already received) on topic that matches, within timeout.
  std::optional<Received> waitFor(const std::string& topic, std::chrono::milliseconds timeout,
                                  const std::function<bool(const Received&)>& match = {});
  // The first message received from now on.
  std::optional<Received> waitForNext(const std::string& topic, std::chrono::milliseconds timeout,
                                      const std::function<bool(const Received&)>& match = {});
  // Publishes at QoS 1; with responseTopic, as MQTT 5 request with correlation data.
  // How many messages arrived so far, and the first match among those from index `since` on:
  // a mark taken before an event finds what the event caused, however fast it came.
  std::size_t received();
  std::optional<Received> waitSince(std::size_t since, const std::string& topic, std::chrono::milliseconds timeout,
                                    const std::function<bool(const Received&)>& match = {}) {
    return waitFrom(since, topic, timeout, match);
  }
  void publish(const std::string& topic, const std::string& payload, bool retain = false,
               const std::string& responseTopic = "", const std::string& correlation = "");
  std::size_t count(const std::string& topic);
  std::vector<Received> all();

 private:
  std::optional<Received> waitFrom(std::size_t first, const std::string& topic, std::chrono::milliseconds timeout,
                                   const std::function<bool(const Received&)>& match);
  mosquitto* mosq_ = nullptr;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Received> messages_;
  bool subscribed_ = false;
};

// Publishes payload to setTopic and returns the next result that arrives on
// its result topic (the set topic with "set" replaced by "result"), or a text
// saying none came within timeout.
nlohmann::json commandResult(TestSubscriber& sub, const std::string& setTopic, const std::string& payload,
                             std::chrono::milliseconds timeout);

}  // namespace q77bridge::testing
