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
  for (const MmConfig& mm : config_.mms) addresses_.push_back(mm.topicName());
  const std::string password = readPassword(config_.broker);

  mosquitto_lib_init();
  mqtt_ = std::make_unique<MqttLink>(config_.broker, clientId_, password, bridgeTopic_,
                                     bridgePayload(Clock::now(), false, addresses_, true), config_.queueLimit,
                                     MqttLink::Handlers{[this] { connected(); },
                                                        [this](const Incoming& in) { message(in); }});

  // The broker's socket first, below the driver's many (see MqttLink::connect).
  mqtt_->connect();
  const auto count = static_cast<std::int32_t>(config_.mms.size());
  if (const std::int32_t r = Q77_DriverOpen(count); r != 0)
    throw std::runtime_error(std::string("the driver could not be opened: ") + Q77_DriverOpenText(r));
  driverOpen_ = true;
  for (std::uint32_t hbd = 0; hbd < config_.mms.size(); ++hbd) {
    const std::string& address = config_.mms[hbd].address;
    if (const std::uint32_t r = Q77_BoardOpen(hbd, "0", address.c_str()); r != 0)
      throw std::runtime_error(address + ": the MM session could not be opened: " + Q77_BoardOpenText(r));
    workers_.push_back(std::make_unique<MmWorker>(hbd, config_.mms[hbd], config_, clientId_, *mqtt_));
  }
  std::vector<MmWorker*> workers;
  for (auto& w : workers_) workers.push_back(w.get());
  scanner_ = std::make_unique<Scanner>(std::move(workers), std::chrono::milliseconds(config_.scanMs), config_.timeoutMs);
}

Bridge::~Bridge() {
  stop();
  scanner_.reset();
  workers_.clear();
  mqtt_.reset();
  if (driverOpen_) Q77_DriverClose();
  mosquitto_lib_cleanup();
}

void Bridge::start() {
  mqtt_->start();
  for (auto& w : workers_) w->start([this] { scanner_->wake(); });
  scanner_->start();
}

void Bridge::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (scanner_) scanner_->stop();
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

// After every (re)connect, on the network thread: the subscriptions (each
// MM's subtree, without the bridge's own messages) and the bridge's status.
// After a reconnect the MMs' retained state and every value go out again, a
// broker that restarted having lost them; the first connect needs no repeat.
void Bridge::connected() {
  for (const MmConfig& mm : config_.mms) mqtt_->subscribe(mmCommandFilter(config_.site, mm.topicName()));
  mqtt_->publish(bridgeTopic_, bridgePayload(Clock::now(), true, addresses_), 1, true);
  if (everConnected_) {
    for (auto& w : workers_) w->republish();
  }
  everConnected_ = true;
}

void Bridge::answer(const Incoming& in, const std::string& resultTopic, const Rejection& rejection) {
  const std::string payload = rejectionPayload(Clock::now(), rejection);
  mqtt_->publish(resultTopic, payload, 1, false);
  if (!in.responseTopic.empty()) mqtt_->publish(in.responseTopic, payload, 1, false, in.correlation);
}

void Bridge::message(const Incoming& in) {
  auto set = parseSetTopic(config_.site, in.topic);
  if (!set) return;  // a value, a result, or a health topic: nothing to carry out
  MmWorker* worker = nullptr;
  for (auto& w : workers_) {
    if (w->config().topicName() == set->mm) worker = w.get();
  }
  if (worker == nullptr) return;  // an MM of another bridge of the site
  // An empty payload is how a client deletes a retained message: nothing to answer.
  if (in.payload.empty()) return;
  Incoming reply = in;
  // A response topic is used only where a publish may go, and never to make
  // an answer another command.
  const std::string& rt = reply.responseTopic;
  if (rt.size() > 512 || rt.find_first_of("+#") != std::string::npos ||
      (rt.size() >= 4 && rt.compare(rt.size() - 4, 4, "/set") == 0) || rt == "set")
    reply.responseTopic.clear();
  if (in.retained) {
    // A retained command would be carried out again at every start of every
    // bridge: it is refused, and its retained copy cleared so it is refused once.
    mqtt_->publish(in.topic, "", 1, true);
    return answer(reply, set->resultTopic,
                  Rejection{"refused", "refused: retained; a command is never carried out from a retained message "
                                       "(its retained copy was cleared)",
                            nullptr});
  }
  if (!set->error.empty()) return answer(reply, set->resultTopic, Rejection{"malformed", set->error, nullptr});
  if (!set->name.empty()) {
    const auto named = worker->named(set->name);
    if (!named)
      return answer(reply, set->resultTopic,
                    Rejection{"malformed", "no channel of " + set->mm + " is named '" + set->name.substr(0, 64) + "'",
                              nullptr});
    set->port = named->first;
    set->channel = named->second;
    set->model = worker->model(named->first);
    if (set->model == 0)
      return answer(reply, set->resultTopic,
                    Rejection{"refused", std::string(Q77_StatusText(Q77_ERR_NO_IOM + static_cast<std::uint32_t>(set->port))),
                              nullptr});
  }
  auto parsed = parseCommand(*set, in.payload);
  if (auto* rejection = std::get_if<Rejection>(&parsed)) return answer(reply, set->resultTopic, *rejection);
  Command& command = std::get<Command>(parsed);
  command.responseTopic = reply.responseTopic;
  command.correlation = reply.correlation;
  if (!worker->config().allows(command.port, command.kind)) {
    const std::string place = command.kind == WriteKind::ComSend ? "COM port " + std::to_string(command.port)
                                                                  : "port " + std::to_string(command.port);
    return answer(reply, set->resultTopic,
                  Rejection{"refused",
                            std::string(kindName(command.kind)) + " writes to " + place + " of " + set->mm +
                                " are not allowed by the configuration",
                            command.id});
  }
  const nlohmann::json id = command.id;
  if (!worker->enqueue(std::move(command)))
    answer(reply, set->resultTopic, Rejection{"refused", "too many commands waiting for " + set->mm, id});
}

}  // namespace q77bridge
