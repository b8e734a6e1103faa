// The response evaluation against transactions and answers from the fuzzer: a
// transaction of up to eight commands on ports, with formats and sequence
// numbers the fuzzer picks, is answered by the fuzzer's datagram through the
// table of platform calls. Whatever comes back, the transaction ends with an
// outcome the library defines, every caller variable is written only when
// the answer matched and never beyond its size, and the pool is whole again.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/driver.h"
#include "core/platform/platform_calls.h"
#include "fuzz_check.h"
#include "input_reader.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace {

using q77::platform::UdpSocket;

constexpr std::size_t kMostCommands = 8;
constexpr std::uint8_t kUntouched = 0xA5;

// The one exchange in flight (the caller carries it: nothing runs in parallel).
struct Exchange {
  std::vector<std::uint8_t> answer;
  bool answered = false;       // the answer goes back once; resends meet silence
  bool stampSequence = false;  // give the answer the number the command carried
  bool fromElsewhere = false;  // the answer comes from another address
  std::uint8_t sentFirst = 0;
  int sends = 0;
  std::uint32_t mmAddress = 0;
};
Exchange exchange;

bool openSocket(UdpSocket& socket) {
  socket.fd = 3;
  socket.exists = 1;
  socket.receiveWaitMs = 0;
  return true;
}
bool bindSocket(UdpSocket&, std::uint32_t) { return true; }
void closeSocket(UdpSocket& socket) { socket.exists = 0; }

long sendNow(const UdpSocket&, const void* data, std::size_t length, std::uint32_t address, std::uint16_t) {
  exchange.sentFirst = length > 0 ? *static_cast<const std::uint8_t*>(data) : 0;
  exchange.mmAddress = address;
  ++exchange.sends;
  return static_cast<long>(length);
}

long receiveWithin(UdpSocket&, std::int32_t, void* buffer, std::size_t capacity, std::uint32_t* source) {
  if (exchange.answered) return q77::platform::kNothingArrived;
  exchange.answered = true;
  const std::size_t n = std::min(capacity, exchange.answer.size());
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::copy_n(exchange.answer.begin(), n, bytes);
  if (exchange.stampSequence && n > 0) bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x8F) | (exchange.sentFirst & 0x70));
  if (source != nullptr) *source = exchange.fromElsewhere ? exchange.mmAddress ^ 0x01000000u : exchange.mmAddress;
  return static_cast<long>(n);
}

// The session's watcher reads the clock too.
std::int64_t clockNs() {
  static std::atomic<std::int64_t> now{0};
  return ++now * 1000000;
}

bool localEndpoint(const UdpSocket&, std::uint32_t, std::uint32_t*, std::uint16_t*) { return false; }

long waitReadable(UdpSocket* const*, std::size_t, std::int32_t, std::uint8_t*) { return 0; }

constexpr q77::platform::PlatformCalls kCalls{&openSocket, &bindSocket,     &closeSocket, &sendNow,
                                              &receiveWithin, &clockNs, &localEndpoint, &waitReadable};

bool openOnce() {
  q77::platform::replaceCalls(&kCalls);
  FUZZ_CHECK(Q77_DriverOpen(1) == 0);
  FUZZ_CHECK(Q77_BoardOpen(0, nullptr, "127.0.0.2") == 0);
  return true;
}

struct Command {
  std::uint8_t port = 0;
  std::array<std::uint16_t, 3> format{};  // up to two entries and the end
  bool noResponse = false;
  std::unique_ptr<std::uint8_t[]> destination;  // exactly the reserved bytes: ASan sees any overrun
  std::size_t bytes = 0;
};

std::uint8_t portFrom(std::uint8_t b) { return b % 17 == 16 ? q77::kMmPort : static_cast<std::uint8_t>(b % 17); }

bool usedPort(const std::vector<Command>& commands, std::uint32_t port) {
  return std::any_of(commands.begin(), commands.end(), [port](const Command& c) { return c.port == port; });
}

// The outcomes an evaluated transaction may have.
bool allowedOutcome(std::uint32_t status, const std::vector<Command>& commands) {
  if (status == Q77_ERR_NONE || status == Q77_ERR_TIMEOUT || status == Q77_ERR_MM_RESET) return true;
  const std::uint32_t family = status & 0xF00u;
  const bool perPort = family == Q77_ERR_RESPONSE || family == Q77_ERR_IOM_COMM || family == Q77_ERR_IOM_RESET ||
                       family == Q77_ERR_IOM_STATUS;
  return perPort && status <= 0xFFFu && usedPort(commands, status & 0xFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = openOnce();
  (void)ready;
  fuzz::InputReader input(data, size);
  const std::uint8_t flags = input.byte();
  const std::int32_t retries = (flags & 1) != 0 ? 1 : 0;
  exchange = Exchange{};
  exchange.stampSequence = (flags & 2) != 0;
  exchange.fromElsewhere = (flags & 4) != 0;

  Q77_HTRANSACT h = Q77_SchedOpen(0, retries);
  FUZZ_CHECK(h != nullptr);
  q77::Transaction& t = *q77::validate(h);
  std::vector<Command> commands(input.byte() % (kMostCommands + 1));
  for (Command& c : commands) {
    c.port = portFrom(input.byte());
    const std::uint8_t opcode = input.byte();
    const std::uint8_t kind = input.byte();
    c.noResponse = kind % 5 == 4 && c.port != q77::kMmPort;  // an IOM reset answers nothing
    if (!c.noResponse) {
      c.format[0] = q77::formatEntry(static_cast<std::uint8_t>(kind % 5), static_cast<std::uint8_t>(1 + kind / 5 % 4),
                                     (kind & 0x80) != 0);
      c.format[1] = (kind & 0x40) != 0 ? q77::formatEntry(1, 2) : 0;
      c.bytes = q77::responseBytesOf(c.format.data());
    }
    c.destination = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(c.bytes, 1));
    std::fill_n(c.destination.get(), std::max<std::size_t>(c.bytes, 1), kUntouched);
    q77::selectGenericPort(t, c.port);
    q77::appendCommand(t, c.noResponse ? 0xF1 : opcode, nullptr, 0,
                       c.noResponse ? q77::FORMAT_NO_RESPONSE : c.format.data(), q77::kDefaultStatusMask,
                       c.bytes > 0 ? c.destination.get() : nullptr);
  }
  const std::uint32_t built = t.status;
  const auto rest = input.rest();
  exchange.answer.assign(rest.begin(), rest.end());

  std::uint8_t iomStatus[17];
  std::fill_n(iomStatus, sizeof iomStatus, kUntouched);
  const std::uint32_t status = Q77_SchedExecute(h, 100, iomStatus);
  FUZZ_CHECK(iomStatus[16] == kUntouched);
  if (built != Q77_ERR_NONE) {
    // A transaction its building refused sends nothing and keeps that failure.
    FUZZ_CHECK(status == built);
    FUZZ_CHECK(exchange.sends == 0);
  } else if (exchange.sends > 0) {
    FUZZ_CHECK(allowedOutcome(status, commands));
    FUZZ_CHECK(exchange.sends <= 1 + retries);
    if (status == Q77_ERR_TIMEOUT) FUZZ_CHECK(exchange.sends == 1 + retries);
  }
  // An answer that did not match leaves every caller variable as it was.
  if (status == Q77_ERR_TIMEOUT || (status & 0xF00u) == Q77_ERR_RESPONSE) {
    for (const Command& c : commands) {
      FUZZ_CHECK(std::all_of(c.destination.get(), c.destination.get() + c.bytes,
                             [](std::uint8_t b) { return b == kUntouched; }));
    }
  }
  FUZZ_CHECK(q77::validate(h) == nullptr);
  FUZZ_CHECK(q77::sessionOf(0)->freeCount == q77::kPoolSize);
  return 0;
}
