#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace q77bridge {
namespace {

// An MQTT 5 acknowledgement of a message that was taken is 4 bytes.
constexpr int kAckBytes = 4;
constexpr int kAckBatch = 8;

void check(int rc, const std::string& what) {
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(what + ": " + mosquitto_strerror(rc));
}

}  // namespace

MqttLink::MqttLink(const BrokerConfig& broker, const std::string& clientId, const std::string& password,
                   const std::string& willTopic, const std::string& willPayload, int queueLimit, Handlers handlers)
    : broker_(broker), handlers_(std::move(handlers)), queueLimit_(queueLimit) {
  mosq_ = mosquitto_new(clientId.c_str(), true, this);
  if (mosq_ == nullptr) throw std::runtime_error("the MQTT client could not be created");
  try {
    check(mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), "MQTT protocol version");
    // Small messages leave at once instead of waiting for the previous one's acknowledgement.
    check(mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1), "TCP no-delay");
    // QoS 1 values in flight, unacknowledged: libmosquitto's default of 20
    // holds a plant's values back behind one round trip each. The broker's
    // receive maximum, when lower, still applies.
    check(mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, std::min(queueLimit, 65535)), "send maximum");
    if (!broker.username.empty())
      check(mosquitto_username_pw_set(mosq_, broker.username.c_str(), password.empty() ? nullptr : password.c_str()),
            "user name and password");
    if (!broker.tls.caFile.empty()) {
      check(mosquitto_tls_set(mosq_, broker.tls.caFile.c_str(), nullptr,
                              broker.tls.certFile.empty() ? nullptr : broker.tls.certFile.c_str(),
                              broker.tls.keyFile.empty() ? nullptr : broker.tls.keyFile.c_str(), nullptr),
            "TLS with ca_file " + broker.tls.caFile +
                (broker.tls.certFile.empty() ? "" : ", cert_file " + broker.tls.certFile + ", key_file " + broker.tls.keyFile));
    }
    check(mosquitto_will_set(mosq_, willTopic.c_str(), static_cast<int>(willPayload.size()), willPayload.data(), 1,
                             true),
          "last will");
    check(mosquitto_reconnect_delay_set(mosq_, static_cast<unsigned>(broker.reconnectMinS),
                                        static_cast<unsigned>(broker.reconnectMaxS), true),
          "reconnect back-off");
  } catch (...) {
    mosquitto_destroy(mosq_);
    throw;
  }
  mosquitto_connect_callback_set(mosq_, &MqttLink::onConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttLink::onDisconnect);
  mosquitto_publish_callback_set(mosq_, &MqttLink::onPublish);
  mosquitto_message_v5_callback_set(mosq_, &MqttLink::onMessage);
}

MqttLink::~MqttLink() {
  stop();
  mosquitto_destroy(mosq_);
}

void MqttLink::connect() {
  connectCalled_ = true;
  // A broker that is away now is not an error: the network thread retries.
  const int rc = mosquitto_connect_async(mosq_, broker_.host.c_str(), broker_.port, broker_.keepAliveS);
  if (rc != MOSQ_ERR_SUCCESS)
    std::fprintf(stderr, "q77-bridge: broker %s:%d: %s; retrying\n", broker_.host.c_str(), broker_.port,
                 mosquitto_strerror(rc));
}

void MqttLink::start() {
  if (!connectCalled_) connect();
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("the MQTT network thread: no eventfd");
  backOff_ = std::chrono::seconds(broker_.reconnectMinS);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "q77-mqtt");
  started_ = true;
}

void MqttLink::wake() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) {
    // Already woken: the counter holds a wake-up that is not yet taken.
  }
}

bool MqttLink::pause(std::chrono::milliseconds timeout) {
  pollfd fd{wakeFd_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(timeout.count())) > 0) {
    std::uint64_t count = 0;
    if (read(wakeFd_, &count, sizeof count) < 0) {
    }
  }
  return !stopping_;
}

// The network thread. libmosquitto is driven here step by step: the
// messages queued are handed over, libmosquitto writes each at once, and the
// socket is corked meanwhile; acknowledgements read let it send messages
// that waited for the broker's receive maximum, corked too.
void MqttLink::run() {
  const auto maxBackOff = std::chrono::milliseconds(std::chrono::seconds(broker_.reconnectMaxS));
  std::optional<std::chrono::steady_clock::time_point> stopBy;
  int lowWaterFd = -1, lowWaterSet = 1;
  while (true) {
    if (stopping_ && !stopBy) {
      // Stopping: what queued, then the disconnect, are written, then the thread ends.
      stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      cork(true);
      sendQueued();
      cork(false);
      mosquitto_disconnect(mosq_);
    }
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) {
      if (stopping_) return;
      if (!pause(backOff_)) continue;
      if (mosquitto_reconnect(mosq_) != MOSQ_ERR_SUCCESS) backOff_ = std::min(backOff_ * 2, maxBackOff);
      continue;
    }
    const bool writes = mosquitto_want_write(mosq_);
    if (stopBy && (!writes || std::chrono::steady_clock::now() > *stopBy)) return;
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      queued = !queue_.empty();
    }
    // While acknowledgements are due the thread wakes when several have
    // come, or after a millisecond: the broker acknowledges each message
    // apart, and waking for each would cost a thread switch per message.
    const int lowWater = std::clamp(inFlight_.load() * kAckBytes, 1, kAckBatch * kAckBytes);
    if (fd != lowWaterFd || lowWater != lowWaterSet) {
      setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
      lowWaterFd = fd;
      lowWaterSet = lowWater;
    }
    const int timeout = queued ? 0 : lowWater > 1 ? 1 : stopBy ? 50 : 1000;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (writes ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      if (read(wakeFd_, &count, sizeof count) < 0) {
      }
    }
    int rc = MOSQ_ERR_SUCCESS;
    cork(true);
    // Also what came below the low water mark, once the millisecond is over.
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) || lowWater > 1) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) >= 0 && !stopBy) sendQueued();
    // What could not be written at once (a full socket, a message published in a callback).
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_))
      rc = mosquitto_loop_write(mosq_, 1);
    cork(false);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) >= 0) mosquitto_loop_misc(mosq_);
  }
}

void MqttLink::subscribe(const std::string& filter) {
  mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), 1, MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED,
                         nullptr);
}

bool MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                       const std::string& correlation) {
  if (!connected_ || inFlight_ >= queueLimit_) {
    ++dropped_;
    return false;
  }
  ++inFlight_;
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back(Outgoing{topic, payload, correlation, qos, retain});
    now = holds_ == 0;
  }
  if (now) wake();
  return true;
}

// On the network thread: hands what queued to libmosquitto, which writes it
// at once (the client is not in its threaded mode).
void MqttLink::sendQueued() {
  std::deque<Outgoing> messages;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    messages.swap(queue_);
  }
  for (const Outgoing& m : messages) {
    mosquitto_property* props = nullptr;
    if (!m.correlation.empty())
      mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, m.correlation.data(),
                                    static_cast<std::uint16_t>(m.correlation.size()));
    const int rc = mosquitto_publish_v5(mosq_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                        m.payload.data(), m.qos, m.retain, props);
    mosquitto_property_free_all(&props);
    if (rc == MOSQ_ERR_SUCCESS) {
      ++published_;
      continue;
    }
    ++dropped_;
    onPublish(mosq_, this, 0);  // it no longer waits for an acknowledgement
  }
}

void MqttLink::hold(bool on) {
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    holds_ += on ? 1 : -1;
    now = !on && holds_ == 0 && !queue_.empty();
  }
  if (now) wake();
}

// While the socket is corked the kernel only gathers what is written, and
// uncorking sends it in as few segments as it fits.
void MqttLink::cork(bool on) {
  const int fd = mosquitto_socket(mosq_);
  if (fd < 0) return;
  const int value = on ? 1 : 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

bool MqttLink::drain(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(drainLock_);
  return drained_.wait_for(lock, timeout, [this] { return inFlight_ <= 0 || !connected_; }) && connected_;
}

void MqttLink::stop() {
  if (!started_) return;
  started_ = false;
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
  connected_ = false;
}

void MqttLink::onConnect(mosquitto*, void* self, int rc) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    std::fprintf(stderr, "q77-bridge: broker %s:%d refused the connection: %s\n", link->broker_.host.c_str(),
                 link->broker_.port, mosquitto_connack_string(rc));
    return;
  }
  std::fprintf(stderr, "q77-bridge: connected to broker %s:%d\n", link->broker_.host.c_str(), link->broker_.port);
  link->backOff_ = std::chrono::seconds(link->broker_.reconnectMinS);
  link->inFlight_ = 0;
  link->connected_ = true;
  if (link->handlers_.connected) link->handlers_.connected();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc) {
  auto* link = static_cast<MqttLink*>(self);
  const bool was = link->connected_.exchange(false);
  // Whatever libmosquitto or the queue still held for the old connection is
  // gone with it; after the reconnect the latest state goes out again.
  {
    std::lock_guard<std::mutex> lock(link->queueLock_);
    link->queue_.clear();
  }
  link->inFlight_ = 0;
  link->drained_.notify_all();
  if (rc != 0 && was)
    std::fprintf(stderr, "q77-bridge: lost broker %s:%d; reconnecting with back-off\n", link->broker_.host.c_str(),
                 link->broker_.port);
}

void MqttLink::onPublish(mosquitto*, void* self, int) {
  auto* link = static_cast<MqttLink*>(self);
  // The count was reset at a reconnect; acknowledgements of older messages must not take it below 0.
  int count = link->inFlight_.load();
  while (count > 0 && !link->inFlight_.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 1) {
    std::lock_guard<std::mutex> lock(link->drainLock_);
    link->drained_.notify_all();
  }
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property* props) {
  auto* link = static_cast<MqttLink*>(self);
  if (!link->handlers_.message || message->topic == nullptr) return;
  Incoming in;
  in.topic = message->topic;
  in.payload = std::string_view(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
  in.retained = message->retain;
  char* responseTopic = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) != nullptr &&
      responseTopic != nullptr) {
    in.responseTopic = responseTopic;
    std::free(responseTopic);
  }
  void* correlation = nullptr;
  std::uint16_t length = 0;
  if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false) != nullptr &&
      correlation != nullptr) {
    in.correlation.assign(static_cast<const char*>(correlation), length);
    std::free(correlation);
  }
  link->handlers_.message(in);
}

}  // namespace q77bridge
