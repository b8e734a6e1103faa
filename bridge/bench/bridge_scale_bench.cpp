// The bridge at scale: one q77-bridge publishing many simulated MMs full of
// modules through a mosquitto broker of its own to one subscriber. Prints
// messages per second, the CPU of bridge and broker, and the latency from
// the scan (the "t" of each value) to the subscriber. Bounded in time: a
// warm-up of at most 30 s, then --seconds (at most 120).
#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_run.h"
#include "payloads.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "test_broker.h"

using namespace q77bridge;
using namespace q77bridge::testing;
using namespace std::chrono_literals;

namespace {

struct Options {
  int mms = 16;
  int modules = 16;
  int scanMs = 100;
  int seconds = 10;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--mms")) o.mms = std::clamp(v, 1, 200);
    else if (!std::strcmp(argv[i], "--modules")) o.modules = std::clamp(v, 1, 16);
    else if (!std::strcmp(argv[i], "--scan-ms")) o.scanMs = std::clamp(v, 10, 10000);
    else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::clamp(v, 1, 120);
  }
  return o;
}

// A module of every model in turn, with signals that move.
q7700sim::ModuleConfig moduleAt(int port) {
  static const int models[] = {7741, 7723, 7727, 7729, 7746, 7762, 7768, 7785};
  q7700sim::ModuleConfig m{port, models[port % 8], 0x0100, {}};
  switch (m.model) {
    case 7741: m.settings = {{"ain0", "volts 1.0"}, {"ain1", "tc K 300.0"}, {"noise", "2"}}; break;
    case 7746: m.settings = {{"noise_uv", "0.5"}}; break;
    case 7762: m.settings = {{"ch0_source", "shaft"}, {"ch0_rpm", "600"}, {"ch0_lines", "1000"}}; break;
    case 7768: m.settings = {{"source", "shaft"}, {"rpm", "1500"}, {"lines", "500"}}; break;
    default: break;
  }
  return m;
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts what arrives and measures each value's way from its scan.
class Counter {
 public:
  explicit Counter(int port) {
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<Counter*>(self)->take(m);
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) throw std::runtime_error("no broker");
    mosquitto_subscribe(mosq_, nullptr, "q7700/#", 0);
    mosquitto_loop_start(mosq_);
  }
  ~Counter() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }

  void measure(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    measuring_ = on;
    if (on) {
      messages_ = values_ = 0;
      latenciesMs_.clear();
      rttsMs_.clear();
    }
  }
  std::size_t online() {
    std::lock_guard<std::mutex> lock(lock_);
    return online_.size();
  }

  std::mutex lock_;
  bool measuring_ = false;
  std::uint64_t messages_ = 0, values_ = 0;
  std::vector<double> latenciesMs_, rttsMs_;
  std::set<std::string> topics_, online_;

 private:
  void take(const mosquitto_message* m) {
    const auto now = Clock::now();
    const std::string_view payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    const std::string topic = m->topic;
    std::lock_guard<std::mutex> lock(lock_);
    const bool health = topic.size() > 7 && topic.compare(topic.size() - 7, 7, "/status") == 0;
    if (health && payload.find("\"online\":true") != std::string_view::npos) online_.insert(topic);
    if (!measuring_) return;
    ++messages_;
    if (health) {
      const auto j = nlohmann::json::parse(payload, nullptr, false);
      if (!j.is_discarded() && j.contains("rtt_ms") && j["rtt_ms"].is_number()) rttsMs_.push_back(j["rtt_ms"]);
      return;
    }
    ++values_;
    topics_.insert(topic);
    const std::size_t at = payload.find("\"t\":\"");
    if (at == std::string_view::npos) return;
    const auto t = parseIsoTime(std::string(payload.substr(at + 5, 27)));
    if (t) latenciesMs_.push_back(std::chrono::duration<double, std::milli>(now - *t).count());
  }

  mosquitto* mosq_ = nullptr;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  q7700sim::RackConfig rack;
  std::string config = "[bridge]\nsite = \"bench\"\nscan_ms = " + std::to_string(o.scanMs) +
                       "\ntimeout_ms = 200\nstatus_interval_ms = 5000\nqueue_limit = 10000\n";
  for (int i = 0; i < o.mms; ++i) {
    q7700sim::MmConfig mm;
    mm.address = q7700sim::testing::loopbackAddress(i);
    for (int p = 0; p < o.modules; ++p) mm.modules.push_back(moduleAt(p));
    rack.mms.push_back(mm);
  }
  // One simulator, and so one answering thread, per MM: the figures are the bridge's, not one simulator thread's.
  std::vector<std::unique_ptr<q7700sim::Simulator>> sims;
  for (const auto& mm : rack.mms) sims.push_back(std::make_unique<q7700sim::Simulator>(q7700sim::RackConfig{{mm}, 1}));
  mosquitto_lib_init();
  TempDir dir;
  TestBroker broker(dir);
  broker.start();
  config += "[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker.port()) + "\nclient_id = \"bench\"\n";
  for (const auto& mm : rack.mms) config += "[[mm]]\naddress = \"" + mm.address + "\"\n";

  Counter counter(broker.port());
  BridgeRun bridge(dir, config);
  const auto warmEnd = std::chrono::steady_clock::now() + 30s;
  // The bridge's own status topic counts too.
  while (counter.online() < static_cast<std::size_t>(o.mms) + 1 && std::chrono::steady_clock::now() < warmEnd)
    std::this_thread::sleep_for(100ms);
  if (counter.online() < static_cast<std::size_t>(o.mms) + 1) {
    std::fprintf(stderr, "only %zu of %d MMs came online:\n%s\n", counter.online() - 1, o.mms, bridge.err().c_str());
    return 1;
  }
  std::this_thread::sleep_for(2s);  // past the first full publication of every channel

  counter.measure(true);
  const double bridgeCpu0 = cpuSeconds(bridge.process().pid());
  const double brokerCpu0 = cpuSeconds(broker.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double bridgeCpu = cpuSeconds(bridge.process().pid()) - bridgeCpu0;
  const double brokerCpu = cpuSeconds(broker.pid()) - brokerCpu0;
  counter.measure(false);
  bridge.terminate();

  std::lock_guard<std::mutex> lock(counter.lock_);
  std::vector<double>& l = counter.latenciesMs_;
  std::string held = "?";
  const std::string err = bridge.err();
  if (const std::size_t at = err.find("messages published, "); at != std::string::npos)
    held = err.substr(at + 20, err.find(' ', at + 20) - at - 20);
  std::printf("\nq77-bridge at scale: %d MMs x %d modules, %d ms scan, %.1f s measured\n\n", o.mms, o.modules,
              o.scanMs, window);
  std::printf("| figure | value |\n|---|---|\n");
  std::printf("| modules scanned per second | %.0f |\n", o.mms * o.modules * 1000.0 / o.scanMs);
  std::printf("| value topics that changed and were published | %zu |\n", counter.topics_.size());
  std::printf("| messages per second at the subscriber | %.0f |\n", static_cast<double>(counter.messages_) / window);
  std::printf("| of them values | %.0f |\n", static_cast<double>(counter.values_) / window);
  std::printf("| bridge CPU, %% of one core | %.1f |\n", 100.0 * bridgeCpu / window);
  std::printf("| broker CPU, %% of one core | %.1f |\n", 100.0 * brokerCpu / window);
  std::printf("| latency scan to subscriber, p50 ms | %.2f |\n", percentile(l, 0.50));
  std::printf("| latency p95 ms | %.2f |\n", percentile(l, 0.95));
  std::printf("| latency p99 ms | %.2f |\n", percentile(l, 0.99));
  std::printf("| latency max ms | %.2f |\n", l.empty() ? 0.0 : *std::max_element(l.begin(), l.end()));
  std::printf("| MM round trip from the health topics, p50 ms | %.2f |\n", percentile(counter.rttsMs_, 0.50));
  std::printf("| messages held back by the bridge (whole run) | %s |\n", held.c_str());
  mosquitto_lib_cleanup();
  return 0;
}
