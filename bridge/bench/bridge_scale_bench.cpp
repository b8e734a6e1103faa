// The bridge at scale: q77-bridge publishing many simulated MMs full of
// modules through a mosquitto broker of its own to one subscriber. Prints
// messages per second, the CPU and memory of bridges and broker, and the
// latency from the scan (the "t" of each value) to the subscriber. Bounded
// in time: a warm-up of at most 60 s, then --seconds (at most 120).
//
// With --bridges N (N > 1, run as root inside a network namespace of its
// own, as bridge/bench/plant.sh does) every bridge runs with its simulated
// MMs in a further network namespace, made here, linked to the broker's by
// a veth pair 10.77.<i>.1 <-> 10.77.<i>.2: the MMs' UDP stays inside each
// namespace, the MQTT traffic crosses to the one broker.
#include <mosquitto.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
  int mms = 16;  // per bridge
  int modules = 16;
  int scanMs = 100;
  int seconds = 10;
  int bridges = 1;
  int qos = 1;  // the values' QoS (the bridge's default: 1, retained)
  double deadband = 0;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--mms")) o.mms = std::clamp(v, 1, 200);
    else if (!std::strcmp(argv[i], "--modules")) o.modules = std::clamp(v, 1, 16);
    else if (!std::strcmp(argv[i], "--scan-ms")) o.scanMs = std::clamp(v, 10, 10000);
    else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::clamp(v, 1, 120);
    else if (!std::strcmp(argv[i], "--bridges")) o.bridges = std::clamp(v, 1, 16);
    else if (!std::strcmp(argv[i], "--qos")) o.qos = std::clamp(v, 0, 2);
    else if (!std::strcmp(argv[i], "--deadband")) o.deadband = std::clamp(std::atof(argv[i + 1]), 0.0, 100.0);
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

struct NamespacedBridge {
  pid_t child;
  int control;
  pid_t bridge;
};
std::vector<NamespacedBridge>& childControl() {
  static std::vector<NamespacedBridge> children;
  return children;
}

// Resident memory of a process now and at its peak, in MiB.
std::pair<double, double> memoryMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024.0;
  }
  return {rss, peak};
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string bridgeConfig(const Options& o, const std::string& brokerHost, int brokerPort, const std::string& clientId,
                         const std::vector<std::string>& addresses) {
  std::string config = "[bridge]\nsite = \"bench\"\nscan_ms = " + std::to_string(o.scanMs) +
                       "\ntimeout_ms = 200\nstatus_interval_ms = 5000\nqueue_limit = 10000\nqos = " +
                       std::to_string(o.qos) + "\ndeadband = " + std::to_string(o.deadband) + "\n";
  config += "[broker]\nhost = \"" + brokerHost + "\"\nport = " + std::to_string(brokerPort) + "\nclient_id = \"" +
            clientId + "\"\n";
  for (std::size_t i = 0; i < addresses.size(); ++i)
    config += "[[mm]]\naddress = \"" + addresses[i] + "\"\nname = \"" + clientId + "-mm" + std::to_string(i) + "\"\n";
  return config;
}

q7700sim::MmConfig benchMm(const Options& o, int index) {
  q7700sim::MmConfig mm;
  mm.address = q7700sim::testing::loopbackAddress(index);
  for (int p = 0; p < o.modules; ++p) mm.modules.push_back(moduleAt(p));
  return mm;
}

// One bridge and its MMs in a network namespace of their own: a child
// process that waits on `control` for its veth to arrive, sets it up, starts
// the simulators and the bridge, reports the bridge's process id on
// `report`, and ends both when `control` closes.
pid_t startNamespacedBridge(const Options& o, int index, int brokerPort) {
  int control[2], report[2];
  if (pipe(control) != 0 || pipe(report) != 0) std::exit(1);
  const pid_t child = fork();
  if (child < 0) std::exit(1);
  if (child > 0) {
    close(control[0]);
    close(report[1]);
    const std::string n = std::to_string(index);
    // Wait until the child has its namespace, then give it its end of the link.
    char ready = 0;
    if (read(report[0], &ready, 1) != 1) std::exit(1);
    run("ip link add q77p" + n + " type veth peer name q77c netns " + std::to_string(child));
    run("ip addr add 10.77." + n + ".1/24 dev q77p" + n);
    run("ip link set q77p" + n + " up");
    if (write(control[1], "g", 1) != 1) std::exit(1);
    pid_t bridgePid = 0;
    if (read(report[0], &bridgePid, sizeof bridgePid) != sizeof bridgePid) std::exit(1);
    childControl().push_back({child, control[1], bridgePid});
    close(report[0]);
    return child;
  }
  close(control[1]);
  close(report[0]);
  if (unshare(CLONE_NEWNET) != 0) _exit(3);
  if (write(report[1], "r", 1) != 1) _exit(3);
  char go = 0;
  if (read(control[0], &go, 1) != 1) _exit(3);
  const std::string n = std::to_string(index);
  run("ip link set lo up");
  run("ip addr add 10.77." + n + ".2/24 dev q77c");
  run("ip link set q77c up");
  {
    std::vector<std::unique_ptr<q7700sim::Simulator>> sims;
    std::vector<std::string> addresses;
    for (int i = 0; i < o.mms; ++i) {
      const q7700sim::MmConfig mm = benchMm(o, i);
      addresses.push_back(mm.address);
      sims.push_back(std::make_unique<q7700sim::Simulator>(q7700sim::RackConfig{{mm}, 1}));
    }
    TempDir dir;
    BridgeRun bridge(dir, bridgeConfig(o, "10.77." + n + ".1", brokerPort, "bench" + n, addresses));
    const pid_t pid = bridge.process().pid();
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(3);
    while (read(control[0], &go, 1) > 0) {
    }
    bridge.terminate();
  }
  _exit(0);
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const int totalMms = o.mms * o.bridges;
  mosquitto_lib_init();
  TempDir dir;
  TestBroker broker(dir);
  std::vector<std::unique_ptr<q7700sim::Simulator>> sims;
  std::unique_ptr<BridgeRun> local;
  std::vector<pid_t> bridgePids;
  if (o.bridges == 1) {
    broker.start();
    // One simulator, and so one answering thread, per MM: the figures are the bridge's, not one simulator thread's.
    std::vector<std::string> addresses;
    for (int i = 0; i < o.mms; ++i) {
      const q7700sim::MmConfig mm = benchMm(o, i);
      addresses.push_back(mm.address);
      sims.push_back(std::make_unique<q7700sim::Simulator>(q7700sim::RackConfig{{mm}, 1}));
    }
    local = std::make_unique<BridgeRun>(dir, bridgeConfig(o, "127.0.0.1", broker.port(), "bench", addresses));
    bridgePids.push_back(local->process().pid());
  } else {
    if (geteuid() != 0) {
      std::fprintf(stderr, "--bridges needs root inside a network namespace of its own: run bridge/bench/plant.sh\n");
      return 1;
    }
    // The broker listens on every address of this namespace, the veth ends included.
    broker.start("allow_anonymous true\nlistener " + std::to_string(broker.port() + 1) + "\n");
    for (int b = 0; b < o.bridges; ++b) startNamespacedBridge(o, b, broker.port() + 1);
    for (const NamespacedBridge& c : childControl()) bridgePids.push_back(c.bridge);
  }

  Counter counter(broker.port());
  const auto warmEnd = std::chrono::steady_clock::now() + 60s;
  // The bridges' own status topics count too.
  const std::size_t expected = static_cast<std::size_t>(totalMms + o.bridges);
  while (counter.online() < expected && std::chrono::steady_clock::now() < warmEnd)
    std::this_thread::sleep_for(100ms);
  int status = 0;
  if (counter.online() < expected) {
    std::fprintf(stderr, "only %zu of %d MMs and bridges came online\n%s\n", counter.online(), totalMms + o.bridges,
                 local ? local->err().c_str() : "");
    status = 1;
  }
  std::this_thread::sleep_for(2s);  // past the first full publication of every channel

  counter.measure(true);
  std::vector<double> cpu0;
  for (pid_t p : bridgePids) cpu0.push_back(cpuSeconds(p));
  const double brokerCpu0 = cpuSeconds(broker.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double bridgeCpu = 0, bridgeCpuMax = 0, bridgeRss = 0, bridgePeak = 0;
  for (std::size_t i = 0; i < bridgePids.size(); ++i) {
    const double c = cpuSeconds(bridgePids[i]) - cpu0[i];
    bridgeCpu += c;
    bridgeCpuMax = std::max(bridgeCpuMax, c);
    const auto [rss, peak] = memoryMiB(bridgePids[i]);
    bridgeRss += rss;
    bridgePeak = std::max(bridgePeak, peak);
  }
  const double brokerCpu = cpuSeconds(broker.pid()) - brokerCpu0;
  const auto [brokerRss, brokerPeak] = memoryMiB(broker.pid());
  counter.measure(false);
  std::string held = "?";
  if (local) {
    local->terminate();
    const std::string err = local->err();
    if (const std::size_t at = err.find("messages published, "); at != std::string::npos)
      held = err.substr(at + 20, err.find(' ', at + 20) - at - 20);
  }
  for (const NamespacedBridge& c : childControl()) close(c.control);
  for (const NamespacedBridge& c : childControl()) {
    int ignored = 0;
    waitpid(c.child, &ignored, 0);
  }

  std::lock_guard<std::mutex> lock(counter.lock_);
  std::vector<double>& l = counter.latenciesMs_;
  std::printf("\nq77-bridge at scale: %d bridge(s) x %d MMs x %d modules, %d ms scan, values at QoS %d, dead band %g, %.1f s measured\n\n",
              o.bridges, o.mms, o.modules, o.scanMs, o.qos, o.deadband, window);
  std::printf("| figure | value |\n|---|---|\n");
  std::printf("| modules scanned per second | %.0f |\n", totalMms * o.modules * 1000.0 / o.scanMs);
  std::printf("| value topics that changed and were published | %zu |\n", counter.topics_.size());
  std::printf("| messages per second at the subscriber | %.0f |\n", static_cast<double>(counter.messages_) / window);
  std::printf("| of them values | %.0f |\n", static_cast<double>(counter.values_) / window);
  std::printf("| bridge CPU, %% of one core (all bridges) | %.1f |\n", 100.0 * bridgeCpu / window);
  std::printf("| bridge CPU, %% of one core (busiest bridge) | %.1f |\n", 100.0 * bridgeCpuMax / window);
  std::printf("| broker CPU, %% of one core | %.1f |\n", 100.0 * brokerCpu / window);
  std::printf("| bridge memory, MiB resident (all bridges; peak of one) | %.1f; %.1f |\n", bridgeRss, bridgePeak);
  std::printf("| broker memory, MiB resident (peak) | %.1f (%.1f) |\n", brokerRss, brokerPeak);
  std::printf("| latency scan to subscriber, p50 ms | %.2f |\n", percentile(l, 0.50));
  std::printf("| latency p95 ms | %.2f |\n", percentile(l, 0.95));
  std::printf("| latency p99 ms | %.2f |\n", percentile(l, 0.99));
  std::printf("| latency max ms | %.2f |\n", l.empty() ? 0.0 : *std::max_element(l.begin(), l.end()));
  std::printf("| MM round trip from the health topics, p50 ms | %.2f |\n", percentile(counter.rttsMs_, 0.50));
  std::printf("| messages held back by the bridge (whole run) | %s |\n", held.c_str());
  // The bridge's whole CPU (scanning, payloads, MQTT) over the modules it reads, one line for bench/run.sh.
  const double moduleReads = totalMms * o.modules * 1000.0 / o.scanMs * window;
  std::printf("bridge CPU per module read (us) %.1f\n", 1e6 * bridgeCpu / moduleReads);
  // One row for the plant table of bridge/bench/plant.sh.
  std::printf("ROW | %d x %d | %d | %d, %g | %.0f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.1f | %.1f |\n", o.bridges,
              o.mms, totalMms, o.qos, o.deadband, static_cast<double>(counter.messages_) / window,
              1e6 * bridgeCpu / moduleReads, 100.0 * bridgeCpu / window,
              100.0 * bridgeCpuMax / window, 100.0 * brokerCpu / window, percentile(l, 0.50), percentile(l, 0.99),
              l.empty() ? 0.0 : *std::max_element(l.begin(), l.end()), bridgeRss, brokerRss);
  local.reset();
  sims.clear();
  mosquitto_lib_cleanup();
  return status;
}
