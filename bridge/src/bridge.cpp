#include "bridge.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "payloads.h"
#include "q7700.h"
#include "topics.h"

namespace q77bridge {

std::string defaultClientId() {
  char host[256] = "host";
  gethostname(host, sizeof host - 1);
  return std::string("q77-bridge-") + host;
}

Bridge::Bridge(BridgeConfig config) : config_(std::move(config)) {
  clientId_ = config_.broker.clientId.empty() ? defaultClientId() : config_.broker.clientId;
  bridgeTopic_ = bridgeStatusTopic(config_.site, clientId_);
  for (const MmConfig& mm : config_.mms) addresses_.push_back(mm.address);
  const std::string password = readPassword(config_.broker);

  mosquitto_lib_init();
  mqtt_ = std::make_unique<MqttLink>(config_.broker, clientId_, password, bridgeTopic_,
                                     bridgePayload(Clock::now(), false, addresses_), config_.queueLimit,
                                     MqttLink::Handlers{[this] { connected(); },
                                                        [this](const std::string& t, std::string_view p) { message(t, p); }});

  const auto count = static_cast<std::int32_t>(config_.mms.size());
  if (const std::int32_t r = Q77_DriverOpen(count); r != 0)
    throw std::runtime_error("the driver could not be opened (result " + std::to_string(r) + ")");
  driverOpen_ = true;
  for (std::uint32_t hbd = 0; hbd < config_.mms.size(); ++hbd) {
    const std::string& address = config_.mms[hbd].address;
    if (const std::uint32_t r = Q77_BoardOpen(hbd, "0", address.c_str()); r != 0)
      throw std::runtime_error(address + ": the MM session could not be opened (result " + std::to_string(r) + ")");
    workers_.push_back(std::make_unique<MmWorker>(hbd, config_.mms[hbd], config_, clientId_, *mqtt_));
  }
}

Bridge::~Bridge() {
  stop();
  workers_.clear();
  mqtt_.reset();
  if (driverOpen_) Q77_DriverClose();
  mosquitto_lib_cleanup();
}

void Bridge::start() {
  mqtt_->start();
  for (auto& w : workers_) w->start();
}

void Bridge::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& w : workers_) w->stop();
  if (mqtt_->connected()) {
    for (auto& w : workers_) w->publishStopped();
    mqtt_->publish(bridgeTopic_, bridgePayload(Clock::now(), false, addresses_), 1, true);
    if (!mqtt_->drain(std::chrono::seconds(3)))
      std::fprintf(stderr, "q77-bridge: the broker did not take the offline messages in time\n");
  }
  mqtt_->stop();
  std::fprintf(stderr, "q77-bridge: %llu messages published, %llu held back while the broker was away or busy\n",
               static_cast<unsigned long long>(mqtt_->published()), static_cast<unsigned long long>(mqtt_->dropped()));
}

// After every (re)connect, on the network thread: the subscriptions, the
// retained state and every value go out again, a broker that restarted
// having lost them.
void Bridge::connected() {
  mqtt_->subscribe(moduleSetFilter(config_.site));
  mqtt_->subscribe(comSetFilter(config_.site));
  mqtt_->publish(bridgeTopic_, bridgePayload(Clock::now(), true, addresses_), 1, true);
  for (auto& w : workers_) w->republish();
}

void Bridge::answer(const std::string& topic, const Rejection& rejection) {
  mqtt_->publish(topic, rejectionPayload(Clock::now(), rejection), 1, false);
}

void Bridge::message(const std::string& topic, std::string_view payload) {
  const auto set = parseSetTopic(config_.site, topic);
  if (!set) return;  // another bridge's topic of the site, or nothing meant for a bridge
  MmWorker* worker = nullptr;
  for (auto& w : workers_) {
    if (w->address() == set->mm) worker = w.get();
  }
  if (worker == nullptr) return;  // an MM of another bridge of the site
  auto parsed = parseCommand(*set, payload);
  if (auto* rejection = std::get_if<Rejection>(&parsed)) return answer(set->resultTopic, *rejection);
  Command& command = std::get<Command>(parsed);
  if (!worker->config().allows(command.port, command.kind)) {
    const std::string place = command.kind == WriteKind::ComSend ? "COM port " + std::to_string(command.port)
                                                                  : "port " + std::to_string(command.port);
    return answer(set->resultTopic, Rejection{"refused",
                                              std::string(kindName(command.kind)) + " writes to " + place + " of " +
                                                  set->mm + " are not allowed by the configuration",
                                              command.id});
  }
  if (!worker->enqueue(command))
    answer(set->resultTopic, Rejection{"refused", "too many commands waiting for " + set->mm, command.id});
}

}  // namespace q77bridge
