#include "test_subscriber.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdlib>

#include <stdexcept>

namespace q77bridge::testing {

TestSubscriber::TestSubscriber(int port, const std::string& filter, const TestSubscriberLogin& login) {
  mosquitto_lib_init();
  mosq_ = mosquitto_new(nullptr, true, this);
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m,
                                               const mosquitto_property* props) {
    auto* s = static_cast<TestSubscriber*>(self);
    Received r;
    r.topic = m->topic;
    r.raw.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false) != nullptr &&
        correlation != nullptr) {
      r.correlation.assign(static_cast<const char*>(correlation), length);
      std::free(correlation);
    }
    r.payload = nlohmann::json::parse(static_cast<const char*>(m->payload),
                                      static_cast<const char*>(m->payload) + m->payloadlen, nullptr, false);
    if (r.payload.is_discarded()) r.payload = nullptr;
    r.retained = m->retain;
    r.at = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(s->lock_);
    s->messages_.push_back(std::move(r));
    s->arrived_.notify_all();
  });
  mosquitto_subscribe_v5_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard<std::mutex> lock(s->lock_);
    s->subscribed_ = true;
    s->arrived_.notify_all();
  });
  if (!login.user.empty()) mosquitto_username_pw_set(mosq_, login.user.c_str(), login.password.c_str());
  if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(mosq_);
    throw std::runtime_error("the test subscriber cannot reach the broker");
  }
  mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1);
  mosquitto_loop_start(mosq_);
  std::unique_lock<std::mutex> lock(lock_);
  if (!arrived_.wait_for(lock, std::chrono::seconds(5), [this] { return subscribed_; }))
    throw std::runtime_error("the test subscriber was not subscribed");
}

TestSubscriber::~TestSubscriber() {
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

std::optional<Received> TestSubscriber::waitFrom(std::size_t first, const std::string& topic,
                                                 std::chrono::milliseconds timeout,
                                                 const std::function<bool(const Received&)>& match) {
  std::unique_lock<std::mutex> lock(lock_);
  std::size_t next = first;
  std::optional<Received> found;
  arrived_.wait_for(lock, timeout, [&] {
    for (; next < messages_.size(); ++next) {
      if (messages_[next].topic == topic && (!match || match(messages_[next]))) {
        found = messages_[next];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<Received> TestSubscriber::waitFor(const std::string& topic, std::chrono::milliseconds timeout,
                                                const std::function<bool(const Received&)>& match) {
  return waitFrom(0, topic, timeout, match);
}

std::optional<Received> TestSubscriber::waitForNext(const std::string& topic, std::chrono::milliseconds timeout,
                                                    const std::function<bool(const Received&)>& match) {
  std::size_t first = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    first = messages_.size();
  }
  return waitFrom(first, topic, timeout, match);
}

void TestSubscriber::publish(const std::string& topic, const std::string& payload, bool retain,
                             const std::string& responseTopic, const std::string& correlation) {
  mosquitto_property* props = nullptr;
  if (!responseTopic.empty()) {
    mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                  static_cast<std::uint16_t>(correlation.size()));
  }
  mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain,
                       props);
  mosquitto_property_free_all(&props);
}

std::size_t TestSubscriber::received() {
  std::lock_guard<std::mutex> lock(lock_);
  return messages_.size();
}

std::size_t TestSubscriber::count(const std::string& topic) {
  std::lock_guard<std::mutex> lock(lock_);
  std::size_t n = 0;
  for (const Received& r : messages_) n += r.topic == topic;
  return n;
}

std::vector<Received> TestSubscriber::all() {
  std::lock_guard<std::mutex> lock(lock_);
  return messages_;
}

nlohmann::json commandResult(TestSubscriber& sub, const std::string& setTopic, const std::string& payload,
                             std::chrono::milliseconds timeout) {
  const std::string result = setTopic.substr(0, setTopic.size() - 3) + "result";
  const std::size_t before = sub.count(result);
  sub.publish(setTopic, payload);
  auto r = sub.waitFor(result, timeout, [&, seen = std::size_t{0}](const Received&) mutable { return ++seen > before; });
  return r ? r->payload : nlohmann::json("no result on " + result);
}

}  // namespace q77bridge::testing
