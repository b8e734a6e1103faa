// An MQTT client of the test: subscribes to everything under q7700/, keeps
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
  void publish(const std::string& topic, const std::string& payload);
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

}  // namespace q77bridge::testing
