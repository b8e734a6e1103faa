// Driver lifetime and the open/close exports of MM sessions.
#include "core/driver.h"

#include <cstdlib>

#include "core/platform/atomics.h"
#include "core/platform/socket.h"
#include "core/session.h"

namespace q77 {

namespace {

DriverGlobals globals{};

constexpr std::uint16_t kSocketVersion = 0x0101;  // 1.1, major in the high byte
constexpr long kMaxSocketsTotal = 65535;

}  // namespace

DriverGlobals& driverGlobals() { return globals; }

MmSession* sessionOf(std::uint32_t hbd) {
  if (globals.sessions == nullptr || hbd >= globals.mmCount) return nullptr;
  return &globals.sessions[hbd];
}

std::uint32_t sessionState(const MmSession& session) { return platform::atomicLoad(session.state); }

void setSessionState(MmSession& session, std::uint32_t state) { platform::atomicStore(session.state, state); }

namespace {

std::int32_t openDriver(std::int32_t count) {
  if (globals.driverOpen == 1) return Q77_ERR_OPEN_ALREADY;
  globals.socketsStarted = 0;
  globals.mmCount = 0;
  if (count < 0) return Q77_ERR_OPEN_NO_MEMORY;
  // calloc zeroes the block; one extra byte keeps a count of 0 a real allocation.
  auto* table = static_cast<MmSession*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(MmSession)));
  if (table == nullptr) return Q77_ERR_OPEN_NO_MEMORY;
  globals.sessions = table;

  const auto abandon = [] {
    std::free(globals.sessions);
    globals.sessions = nullptr;
    return Q77_ERR_OPEN_SOCKETS;
  };
  std::uint16_t granted = 0;
  if (!platform::socketsStart(kSocketVersion, &granted)) return abandon();
  const long needed = static_cast<long>(kPoolSize) * count;
  const long capacity = platform::socketCapacity();
  if (granted < kSocketVersion || needed > kMaxSocketsTotal || (capacity >= 0 && capacity < needed)) {
    platform::socketsStop();
    return abandon();
  }
  globals.socketsStarted = 1;
  globals.mmCount = static_cast<std::uint32_t>(count);
  globals.driverOpen = 1;
  return Q77_ERR_NONE;
}

void closeDriver() {
  if (globals.driverOpen == 1) {
    // Stop every session's workers first, then wait for each, so sessions wind down together.
    for (std::uint32_t i = 0; i < globals.mmCount; ++i) {
      MmSession& session = globals.sessions[i];
      if (sessionState(session) == MM_OPEN) beginClose(session);
    }
    for (std::uint32_t i = 0; i < globals.mmCount; ++i) {
      MmSession& session = globals.sessions[i];
      if (sessionState(session) == MM_CLOSING) teardownSession(session);
    }
    std::free(globals.sessions);
    globals.sessions = nullptr;
    globals.mmCount = 0;
  }
  if (globals.socketsStarted == 1) {
    platform::socketsStop();
    globals.socketsStarted = 0;
  }
  globals.driverOpen = 0;
}

}  // namespace

}  // namespace q77

using namespace q77;

extern "C" Q77_API int32_t Q77_DriverOpen(int32_t count) { return openDriver(count); }

extern "C" Q77_API void Q77_DriverClose(void) { closeDriver(); }

extern "C" Q77_API int32_t Q77_DLLOpen(int32_t count) { return openDriver(count); }

extern "C" Q77_API void Q77_DLLClose(void) { closeDriver(); }

extern "C" Q77_API uint32_t Q77_BoardOpen(uint32_t hbd, const char* localAddress, const char* mmAddress) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BOARD_HBD;
  std::uint32_t local = 0;
  std::uint32_t remote = 0;
  const bool localParsed = platform::parseIpv4(localAddress, &local);
  // A session for an MM address that is no address could only send nowhere.
  if (!platform::parseDottedIpv4(mmAddress, &remote)) return Q77_ERR_BOARD_ADDRESS;
  if (sessionState(*session) != MM_CLOSED) return Q77_ERR_BOARD_ALREADY;
  // No socket can be bound to a local address that is no address.
  if (!localParsed) return Q77_ERR_BOARD_BIND;
  return openSession(*session, local, remote);
}

extern "C" Q77_API void Q77_BoardClose(uint32_t hbd) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr || sessionState(*session) != MM_OPEN) return;
  beginClose(*session);
  teardownSession(*session);
}
