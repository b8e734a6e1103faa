// The running simulator: one thread answers every MM's sockets through epoll.
#include "q7700sim/simulator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <queue>
#include <thread>

#include "console.h"
#include "platform/socket_waiter.h"
#include "served_mm.h"

namespace q7700sim {

namespace {

constexpr int kSocketsPerMm = 1 + wire::kComPortCount;
// Datagrams read from one socket before the others get their turn.
constexpr int kBurstPerSocket = 64;

class SteadyTime final : public TimeSource {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

struct Delayed {
  std::chrono::steady_clock::time_point due;
  std::uint64_t order;  // keeps datagrams with the same due time in the order they were made
  int fd;
  sockaddr_in to;
  Bytes bytes;
  bool operator>(const Delayed& o) const { return due != o.due ? due > o.due : order > o.order; }
};

}  // namespace

std::shared_ptr<TimeSource> systemTime() {
  static const std::shared_ptr<TimeSource> steady = std::make_shared<SteadyTime>();
  return steady;
}

struct Simulator::Impl {
  Impl(Simulator& owner, const RackConfig& rack, std::shared_ptr<TimeSource> time);
  ~Impl();

  void run();
  void drain(std::size_t mmIndex, int socketIndex);
  void answer(ServedMm& mm, int socketIndex, std::span<const std::uint8_t> datagram, const sockaddr_in& from);
  // What goes back for one datagram (hookLock held): true when no fault and
  // no hook applied, so that buffer leaves as it is when answered; else outgoing.
  bool compute(ServedMm& mm, int socketIndex, std::span<const std::uint8_t> datagram, const Incoming& incoming,
               Bytes& buffer, std::vector<Outgoing>& outgoing, bool& answered);
  void dispatch(Outgoing&& out, ServedMm& mm, int socketIndex, const sockaddr_in& to);
  int socketFor(const std::string& address, int socketIndex);
  void sendDue();
  // Sends one datagram from fd and shows it to the capture hook.
  void send(int fd, const std::vector<std::uint8_t>& bytes, const sockaddr_in& to);

  SharedState shared;
  std::vector<std::unique_ptr<ServedMm>> mms;
  std::vector<std::unique_ptr<MainModule>> faces;

  // Hooks run on the simulator's thread with this held, so removing a hook
  // waits for a running call of it; recursive so a hook may remove itself.
  std::recursive_mutex hookLock;
  ObserveHook observer;
  AnswerHook answerHook;
  CaptureHook captureHook;
  // Read without the lock on every send: set while captureHook is.
  std::atomic<bool> capturing{false};

  // Simulator thread only.
  SocketWaiter waiter;
  std::atomic<bool> stopping{false};
  std::map<std::pair<std::string, int>, UdpSocket> otherSources;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed;
  std::uint64_t delayedOrder = 0;
  Bytes answerBuffer;

  Console console;
  std::thread thread;
};

Simulator::Impl::Impl(Simulator& owner, const RackConfig& rack, std::shared_ptr<TimeSource> time)
    : console(owner) {
  shared.time = time ? std::move(time) : systemTime();
  std::uint64_t index = 0;
  for (const MmConfig& config : rack.mms) {
    for (const auto& other : mms)
      if (other->device.address() == config.address)
        throw std::runtime_error("MM address " + config.address + " is served twice");
    // Each MM draws its own random faults from the rack's seed.
    auto mm = std::make_unique<ServedMm>(config, rack.seed + 0x9E3779B97F4A7C15ull * ++index);
    for (int s = 0; s < kSocketsPerMm; ++s)
      mm->sockets[static_cast<std::size_t>(s)] = UdpSocket(config.address, static_cast<std::uint16_t>(wire::kFramePort + s));
    faces.push_back(makeMainModule(*mm, shared));
    mms.push_back(std::move(mm));
  }
  for (std::size_t i = 0; i < mms.size(); ++i)
    for (int s = 0; s < kSocketsPerMm; ++s)
      waiter.add(mms[i]->sockets[static_cast<std::size_t>(s)].fd(), i * kSocketsPerMm + static_cast<std::uint64_t>(s));
  thread = std::thread([this] { run(); });
}

Simulator::Impl::~Impl() {
  if (thread.joinable()) {
    stopping = true;
    waiter.wake();
    thread.join();
  }
}

void Simulator::Impl::run() {
  std::uint64_t tokens[32];
  while (!stopping) {
    int timeoutMs = -1;
    if (!delayed.empty()) {
      const auto left = delayed.top().due - std::chrono::steady_clock::now();
      timeoutMs = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    const std::size_t n = waiter.wait(timeoutMs, tokens);
    for (std::size_t i = 0; i < n; ++i) drain(tokens[i] / kSocketsPerMm, static_cast<int>(tokens[i] % kSocketsPerMm));
    sendDue();
  }
}

void Simulator::Impl::drain(std::size_t mmIndex, int socketIndex) {
  ServedMm& mm = *mms[mmIndex];
  const int fd = mm.sockets[static_cast<std::size_t>(socketIndex)].fd();
  std::uint8_t buffer[65536];
  for (int burst = 0; burst < kBurstPerSocket; ++burst) {
    sockaddr_in from{};
    const long got = receiveDatagram(fd, buffer, from);
    if (got < 0) return;  // drained (EAGAIN) or a transient error
    answer(mm, socketIndex, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), from);
  }
}

bool Simulator::Impl::compute(ServedMm& mm, int socketIndex, std::span<const std::uint8_t> datagram,
                              const Incoming& incoming, Bytes& buffer, std::vector<Outgoing>& outgoing,
                              bool& answered) {
  answered = false;
  bool plain = true;  // no fault and no hook: the answer leaves as computed
  {
    std::lock_guard<std::mutex> state(shared.lock);
    if (socketIndex > 0) {
      // A COM port answers for itself, except while its MM resets; the frame
      // channel's faults do not apply.
      if (!mm.offline && !mm.device.resetting(shared.time->now()))
        answered = mm.com.handle(socketIndex, datagram, buffer);
      if (answerHook) {
        plain = false;
        if (answered) outgoing.push_back({buffer, {}, {}});
      }
    } else {
      if (!mm.offline) answered = mm.device.handle(datagram, shared.time->now(), buffer);
      if (mm.faults.active() || answerHook) {
        plain = false;
        outgoing = mm.faults.apply(answered ? &buffer : nullptr);
      } else if (answered) {
        mm.faults.remember(buffer);
      }
    }
  }
  if (answerHook) outgoing = answerHook(incoming, std::move(outgoing));
  return plain;
}

void Simulator::Impl::answer(ServedMm& mm, int socketIndex, std::span<const std::uint8_t> datagram,
                             const sockaddr_in& from) {
  std::unique_lock<std::recursive_mutex> hooks(hookLock);
  if (captureHook) {
    const Bytes bytes(datagram.begin(), datagram.end());
    captureHook({false, formatIpv4(from.sin_addr), ntohs(from.sin_port), mm.device.address(),
                 static_cast<std::uint16_t>(wire::kFramePort + socketIndex), &bytes, std::chrono::system_clock::now()});
  }
  const bool hooked = observer || answerHook;
  Incoming incoming;
  if (hooked) {
    incoming.mmAddress = mm.device.address();
    incoming.localPort = static_cast<std::uint16_t>(wire::kFramePort + socketIndex);
    incoming.fromAddress = formatIpv4(from.sin_addr);
    incoming.fromPort = ntohs(from.sin_port);
    incoming.bytes.assign(datagram.begin(), datagram.end());
  }
  if (observer) observer(incoming);
  bool answered = false;
  std::vector<Outgoing> outgoing;
  const bool plain = compute(mm, socketIndex, datagram, incoming, answerBuffer, outgoing, answered);
  hooks.unlock();
  if (plain) {
    if (answered) send(mm.sockets[static_cast<std::size_t>(socketIndex)].fd(), answerBuffer, from);
    return;
  }
  for (Outgoing& out : outgoing) dispatch(std::move(out), mm, socketIndex, from);
}

void Simulator::Impl::dispatch(Outgoing&& out, ServedMm& mm, int socketIndex, const sockaddr_in& to) {
  const int fd = out.fromAddress.empty() || out.fromAddress == mm.device.address()
                     ? mm.sockets[static_cast<std::size_t>(socketIndex)].fd()
                     : socketFor(out.fromAddress, socketIndex);
  if (fd < 0) return;
  if (out.delay.count() <= 0) {
    send(fd, out.bytes, to);
    return;
  }
  delayed.push({std::chrono::steady_clock::now() + out.delay, delayedOrder++, fd, to, std::move(out.bytes)});
}

// A socket on another address for answers that must come from elsewhere:
// another served MM's own socket, or one bound for the purpose (to the same
// port when it is free, else to any port). -1 when the address is not local.
int Simulator::Impl::socketFor(const std::string& address, int socketIndex) {
  for (const auto& other : mms)
    if (other->device.address() == address) return other->sockets[static_cast<std::size_t>(socketIndex)].fd();
  const auto key = std::make_pair(address, socketIndex);
  if (auto it = otherSources.find(key); it != otherSources.end()) return it->second.fd();
  for (const int port : {wire::kFramePort + socketIndex, 0}) {
    try {
      return otherSources.emplace(key, UdpSocket(address, static_cast<std::uint16_t>(port))).first->second.fd();
    } catch (const std::runtime_error&) {
    }
  }
  return -1;
}

void Simulator::Impl::sendDue() {
  const auto now = std::chrono::steady_clock::now();
  while (!delayed.empty() && delayed.top().due <= now) {
    const Delayed& d = delayed.top();
    send(d.fd, d.bytes, d.to);
    delayed.pop();
  }
}

void Simulator::Impl::send(int fd, const std::vector<std::uint8_t>& bytes, const sockaddr_in& to) {
  sendDatagram(fd, bytes, to);
  if (!capturing.load()) return;
  const sockaddr_in local = boundEndpoint(fd);
  std::lock_guard<std::recursive_mutex> hooks(hookLock);
  if (captureHook)
    captureHook({true, formatIpv4(local.sin_addr), ntohs(local.sin_port), formatIpv4(to.sin_addr), ntohs(to.sin_port),
                 &bytes, std::chrono::system_clock::now()});
}

Simulator::Simulator(const RackConfig& rack, std::shared_ptr<TimeSource> time)
    : impl_(std::make_unique<Impl>(*this, rack, std::move(time))) {}

Simulator::~Simulator() = default;

MainModule& Simulator::mm(const std::string& address) {
  for (std::size_t i = 0; i < impl_->mms.size(); ++i)
    if (impl_->mms[i]->device.address() == address) return *impl_->faces[i];
  throw std::out_of_range("no MM at " + address);
}

std::vector<std::string> Simulator::addresses() const {
  std::vector<std::string> out;
  for (const auto& m : impl_->mms) out.push_back(m->device.address());
  return out;
}

void Simulator::setCaptureHook(CaptureHook hook) {
  std::lock_guard<std::recursive_mutex> g(impl_->hookLock);
  impl_->capturing = static_cast<bool>(hook);
  impl_->captureHook = std::move(hook);
}

std::vector<Outgoing> Simulator::answerInProcess(const Incoming& incoming) {
  const int socketIndex = incoming.localPort - wire::kFramePort;
  std::vector<Outgoing> outgoing;
  if (socketIndex < 0 || socketIndex >= kSocketsPerMm) return outgoing;
  for (const auto& mm : impl_->mms) {
    if (mm->device.address() != incoming.mmAddress) continue;
    std::unique_lock<std::recursive_mutex> hooks(impl_->hookLock);
    if (impl_->observer) impl_->observer(incoming);
    Bytes buffer;
    bool answered = false;
    if (impl_->compute(*mm, socketIndex, incoming.bytes, incoming, buffer, outgoing, answered) && answered)
      outgoing.push_back({std::move(buffer), {}, {}});
    break;
  }
  return outgoing;
}

void Simulator::setObserver(ObserveHook hook) {
  std::lock_guard<std::recursive_mutex> g(impl_->hookLock);
  impl_->observer = std::move(hook);
}

void Simulator::setAnswerHook(AnswerHook hook) {
  std::lock_guard<std::recursive_mutex> g(impl_->hookLock);
  impl_->answerHook = std::move(hook);
}

std::string Simulator::command(const std::string& line) { return impl_->console.run(line); }

}  // namespace q7700sim
