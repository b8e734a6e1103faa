#include "connection.h"

#include <cstdio>
#include <iostream>

#include "failure.h"
#include "platform/ipv4_headers.h"
#include "standard_error_capture.h"
#include "stop_signal.h"
#include "trace_tap.h"

namespace q77cli {

std::string firmwareText(std::uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", version >> 8, version & 0xFFu);
  return text;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
    text += (i ? " " : "") + std::string(byte);
  }
  return text;
}

std::string resolveIpv4(const std::string& name, std::string* why) {
  [[maybe_unused]] const SocketLayerForLookups sockets{};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    if (why != nullptr) {
      *why = result != 0 ? gai_strerror(result) : "no IPv4 address";
      // Windows' texts are system messages, which end in ". " and a line break.
      while (!why->empty() && (why->back() == ' ' || why->back() == '.' || why->back() == '\r' || why->back() == '\n'))
        why->pop_back();
    }
    return {};
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  return text;
}

Connection::Connection(const Target& target) : target_(target) {
  std::string why;
  mmAddress_ = resolveIpv4(target_.address, &why);
  if (mmAddress_.empty()) throw RunFailed(target_.address + ": " + why);
  tap_ = std::make_unique<TraceTap>(target_.pcapPath);
  const std::int32_t opened = Q77_DriverOpen(1);
  if (opened != 0)
    throw RunFailed("open the driver: " + std::string(Q77_DriverOpenText(opened)) + " (" + std::to_string(opened) +
                    ")");
  const std::uint32_t board = Q77_BoardOpen(kHbd, "0", mmAddress_.c_str());
  if (board != 0) {
    Q77_DriverClose();
    throw RunFailed(target_.address + ": open the MM session: " + Q77_BoardOpenText(board) + " (" +
                    std::to_string(board) + ")");
  }
}

// A library call left running after Ctrl+C or a time limit still uses the
// session: the process ends without closing the driver under it.
Connection::~Connection() {
  if (!workAbandoned()) Q77_DriverClose();
}

// The network reset writes its progress to standard error. The lines are
// taken while it runs and shown, prefixed, only with -v.
void Connection::bringOnline() {
  CapturedStandardError lines;
  std::int32_t online = 0;
  // The reset has a budget of its own of several seconds; --timeout bounds the wait.
  const bool ended = runInterruptibly([&] { online = Q77_ResetNetwork(kHbd); }, target_.timeoutMs);
  const std::string text = lines.restore();
  if (target_.verbose) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::cerr << "q77: " << text.substr(start, end - start) << "\n";
      start = end + 1;
    }
  }
  if (!ended)
    throw RunFailed(target_.address + ": bring the MM online: no success within " +
                    std::to_string(target_.timeoutMs) + " ms (--timeout)");
  if (online != 1) throw RunFailed(target_.address + ": bring the MM online: the network reset failed");
}

void Connection::attach(bool mayStayUnbound) {
  if (target_.resetFirst) bringOnline();
  const std::uint32_t result = call([this] {
    return Q77_AttachAllIoms(kHbd, target_.timeoutMs, &iomCount_, productIds_.data(), attachedStatus_.data(),
                             target_.retries);
  });
  if (!Q77_STATUS_ANSWERED(result)) throw CallFailed(target_.address + ": attach to the IOMs", result);
  attachResult_ = result;
  // Attaching binds every port also while the MM reports its reset flag
  // (0x9FF): the flag is reported, and the values read are flagged with it.
  (void)mayStayUnbound;
  if (result != Q77_ERR_NONE) noteFlag(result, target_.address + ": attach to the IOMs");
}

std::int16_t Connection::requireModel(std::uint8_t port, std::initializer_list<std::int16_t> models,
                                      const std::string& what) const {
  const std::int16_t found = model(port);
  for (std::int16_t m : models) {
    if (m == found) return found;
  }
  throw CallFailed(what, (found == Q77_MODEL_NONE ? Q77_ERR_NO_IOM : Q77_ERR_WRONG_IOM) + port);
}

std::uint32_t Connection::run(const std::function<void(Q77_HTRANSACT)>& build, IomStatus* iomStatus, int retries) {
  Q77_HTRANSACT t = Q77_SchedOpen(kHbd, retries < 0 ? target_.retries : retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  build(t);
  std::uint32_t result = Q77_ERR_NONE;
  IomStatus status{};
  runInterruptibly([&] { result = Q77_SchedExecute(t, target_.timeoutMs, status.data()); });
  if (iomStatus != nullptr) *iomStatus = status;
  return result;
}

std::uint32_t Connection::runChecked(const std::function<void(Q77_HTRANSACT)>& build, const std::string& what) {
  const std::uint32_t result = run(build);
  if (!Q77_STATUS_ANSWERED(result)) throw CallFailed(what, result);
  if (result != Q77_ERR_NONE) noteFlag(result, what);
  return result;
}

std::uint32_t Connection::call(const std::function<std::uint32_t()>& routine) {
  std::uint32_t result = Q77_ERR_NONE;
  runInterruptibly([&] { result = routine(); });
  return result;
}

std::uint16_t Connection::readGainMask(std::uint8_t port, const std::string& what) {
  // The library keeps the mask to itself (it compares it with the types it
  // holds): a transaction with nothing but the read brings one frame,
  // port, 5, status, mask low, mask high.
  std::uint8_t types[16]{};
  tap_->arm();
  std::uint32_t result = Q77_ERR_NONE;
  try {
    result = run([&](Q77_HTRANSACT t) { Q77_Sched7741_GetAinTypes(t, port, types); });
  } catch (...) {
    tap_->disarm();
    throw;
  }
  const auto answers = tap_->disarm();
  if (!Q77_STATUS_ANSWERED(result)) throw CallFailed(what + ": read the input ranges", result);
  for (auto a = answers.rbegin(); a != answers.rend(); ++a) {
    if (a->size() == 5 && ((*a)[0] & 0x0Fu) == port && (*a)[1] == 5)
      return static_cast<std::uint16_t>((*a)[3] | ((*a)[4] << 8));
  }
  throw RunFailed(what + ": the module's answer holds no gain mask");
}

std::uint32_t Connection::takeFlag() {
  const std::uint32_t flag = flag_;
  flag_ = 0;
  return flag;
}

void Connection::noteFlag(std::uint32_t code, const std::string& what) {
  if (flag_ == 0) flag_ = code;
  if (quiet_ || !noted_.insert(code).second) return;
  std::cerr << "q77: warning: " << what << ": " << statusText(code) << " (" << hexCode(code) << ")\n";
}

}  // namespace q77cli
