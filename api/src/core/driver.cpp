// Driver lifetime and the open/close exports of MM sessions.
#include "core/driver.h"

#include <cstdlib>

#include "core/platform/atomics.h"
#include "core/platform/semaphore.h"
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
  if (platform::atomicLoadOrdered(globals.driverOpen) != 1) return nullptr;
  MmSession* sessions = platform::atomicLoadPointer(globals.sessions);
  if (sessions == nullptr || hbd >= globals.mmCount) return nullptr;
  return &sessions[hbd];
}

std::uint32_t sessionState(const MmSession& session) { return platform::atomicLoad(session.state); }

void setSessionState(MmSession& session, std::uint32_t state) { platform::atomicStore(session.state, state); }

namespace {

void freeSessions(MmSession* table, std::uint32_t made) {
  for (std::uint32_t i = 0; i < made; ++i) destroySessionObjects(table[i]);
  std::free(table);
}

std::int32_t openDriver(std::int32_t count) {
  if (platform::atomicLoadOrdered(globals.driverOpen) == 1) return Q77_ERR_OPEN_ALREADY;
  globals.socketsStarted = 0;
  globals.mmCount = 0;
  if (count < 0) return Q77_ERR_OPEN_NO_MEMORY;
  // 20 sockets per MM must exist before their sessions are worth allocating.
  if (count > kMaxSocketsTotal / kPoolSize) return Q77_ERR_OPEN_SOCKETS;
  if (platform::atomicLoad(globals.lifecycleDrained.exists) == 0) {
    if (!platform::semaphoreCreate(globals.lifecycleDrained, 0, 1)) return Q77_ERR_OPEN_NO_MEMORY;
  }
  if (globals.exchangesEnded.exists == 0) {
    if (!platform::broadcastCreate(globals.exchangesEnded)) return Q77_ERR_OPEN_NO_MEMORY;
  }
  // calloc zeroes the block; one extra byte keeps a count of 0 a real allocation.
  auto* table = static_cast<MmSession*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(MmSession)));
  if (table == nullptr) return Q77_ERR_OPEN_NO_MEMORY;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!createSessionObjects(table[i])) {
      freeSessions(table, static_cast<std::uint32_t>(i));
      return Q77_ERR_OPEN_NO_MEMORY;
    }
  }

  std::uint16_t granted = 0;
  const bool started = platform::socketsStart(kSocketVersion, &granted);
  const long needed = static_cast<long>(kPoolSize) * count;
  const long capacity = platform::socketCapacity();
  if (!started || granted < kSocketVersion || needed > kMaxSocketsTotal || (capacity >= 0 && capacity < needed)) {
    if (started) platform::socketsStop();
    freeSessions(table, static_cast<std::uint32_t>(count));
    return Q77_ERR_OPEN_SOCKETS;
  }
  globals.socketsStarted = 1;
  globals.mmCount = static_cast<std::uint32_t>(count);
  platform::atomicStorePointer(globals.sessions, table);
  platform::atomicStoreOrdered(globals.driverOpen, 1);
  return Q77_ERR_NONE;
}

// Marks a call to Q77_BoardOpen or Q77_BoardClose under way; null (and nothing
// marked) when the driver is closed or closing or hbd names no session.
void leaveLifecycleCall() {
  // The close stores driverOpen before it reads the count, and a call lowers
  // the count before it reads driverOpen: one of the two sees the other.
  if (platform::atomicSubtractOrderedFetch(globals.lifecycleCalls, 1) == 0 &&
      platform::atomicLoadOrdered(globals.driverOpen) == 0 && platform::atomicLoad(globals.lifecycleDrained.exists) == 1)
    (void)platform::semaphoreRelease(globals.lifecycleDrained);
}

MmSession* enterLifecycleCall(std::uint32_t hbd) {
  platform::atomicAddOrdered(globals.lifecycleCalls, 1);
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) leaveLifecycleCall();
  return session;
}

void closeDriver() {
  if (platform::atomicLoadOrdered(globals.driverOpen) == 1) {
    // New calls that name a session are turned away from here on.
    platform::atomicStoreOrdered(globals.driverOpen, 0);
    // Opens and closes under way hold a session's lifeLock; they end soon
    // (a close once its transactions are back).
    while (platform::atomicLoadOrdered(globals.lifecycleCalls) != 0)
      (void)platform::semaphoreWait(globals.lifecycleDrained, platform::kWaitForever);
    // Stop every session's workers first, then wait for each, so sessions wind down together.
    for (std::uint32_t i = 0; i < globals.mmCount; ++i) {
      MmSession& session = globals.sessions[i];
      if (sessionState(session) == MM_OPEN) beginClose(session);
    }
    for (std::uint32_t i = 0; i < globals.mmCount; ++i) {
      MmSession& session = globals.sessions[i];
      if (sessionState(session) == MM_CLOSING) closeSession(session);
    }
    MmSession* table = globals.sessions;
    const std::uint32_t count = globals.mmCount;
    // mmCount stays: a late validation reads it only next to a table it found.
    platform::atomicStorePointer(globals.sessions, static_cast<MmSession*>(nullptr));
    freeSessions(table, count);
  }
  if (globals.socketsStarted == 1) {
    platform::socketsStop();
    globals.socketsStarted = 0;
  }
}

}  // namespace

}  // namespace q77

using namespace q77;

extern "C" Q77_API int32_t Q77_DriverOpen(int32_t count) { return openDriver(count); }

extern "C" Q77_API void Q77_DriverClose(void) { closeDriver(); }

extern "C" Q77_API int32_t Q77_DLLOpen(int32_t count) { return openDriver(count); }

extern "C" Q77_API void Q77_DLLClose(void) { closeDriver(); }

extern "C" Q77_API uint32_t Q77_BoardOpen(uint32_t hbd, const char* localAddress, const char* mmAddress) {
  std::uint32_t local = 0;
  std::uint32_t remote = 0;
  const bool localParsed = platform::parseIpv4(localAddress, &local);
  const bool remoteParsed = platform::parseDottedIpv4(mmAddress, &remote);
  MmSession* session = enterLifecycleCall(hbd);
  if (session == nullptr) return Q77_ERR_BOARD_HBD;
  std::uint32_t result = Q77_ERR_NONE;
  // A session for an MM address that is no address could only send nowhere.
  if (!remoteParsed) {
    result = Q77_ERR_BOARD_ADDRESS;
  } else {
    platform::LockGuard guard(session->lifeLock);
    if (sessionState(*session) != MM_CLOSED) {
      result = Q77_ERR_BOARD_ALREADY;
    } else if (!localParsed) {
      // No socket can be bound to a local address that is no address.
      result = Q77_ERR_BOARD_BIND;
    } else {
      result = openSession(*session, local, remote);
    }
  }
  leaveLifecycleCall();
  return result;
}

extern "C" Q77_API void Q77_BoardClose(uint32_t hbd) {
  MmSession* session = enterLifecycleCall(hbd);
  if (session == nullptr) return;
  {
    platform::LockGuard guard(session->lifeLock);
    if (sessionState(*session) == MM_OPEN) closeSession(*session);
  }
  leaveLifecycleCall();
}
