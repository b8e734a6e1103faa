#include "connection.h"

#include <cstdio>

#include "failure.h"
#include "pcap_capture.h"

namespace q77cli {
namespace {

// Q77_DriverOpen and Q77_BoardOpen answer in bit codes of their own, not in
// status codes, so their words live here.
std::string driverOpenText(std::int32_t result) {
  switch (result) {
    case Q77_ERR_OPEN_NO_MEMORY:
      return "the table of MM sessions could not be allocated";
    case Q77_ERR_OPEN_SOCKETS:
      return "the socket layer cannot give 20 sockets per MM";
    case Q77_ERR_OPEN_ALREADY:
      return "the driver is already open";
    default:
      return "unknown result";
  }
}

std::string boardOpenText(std::uint32_t result) {
  switch (result) {
    case Q77_ERR_BOARD_HBD:
      return "the board handle is not below the MM count";
    case Q77_ERR_BOARD_SOCKET:
      return "a UDP socket could not be created";
    case Q77_ERR_BOARD_BIND:
      return "a socket could not be bound to the local address";
    case Q77_ERR_BOARD_SEMAPHORE:
      return "a semaphore could not be created";
    case Q77_ERR_BOARD_THREAD:
      return "the dispatcher thread could not be started";
    case Q77_ERR_BOARD_LOCK:
      return "a lock could not be allocated";
    case Q77_ERR_BOARD_ALREADY:
      return "the MM session is already open";
    default:
      return "unknown result";
  }
}

}  // namespace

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

Connection::Connection(const Target& target) : target_(target) {
  if (!target_.pcapPath.empty()) capture_ = std::make_unique<PcapCapture>(target_.pcapPath);
  const std::int32_t opened = Q77_DriverOpen(1);
  if (opened != 0) throw RunFailed("open the driver: " + driverOpenText(opened) + " (" + std::to_string(opened) + ")");
  const std::uint32_t board = Q77_BoardOpen(kHbd, "0", target_.address.c_str());
  if (board != 0) {
    Q77_DriverClose();
    throw RunFailed(target_.address + ": open the MM session: " + boardOpenText(board) + " (" + std::to_string(board) +
                    ")");
  }
}

Connection::~Connection() { Q77_DriverClose(); }

void Connection::registerIoms() {
  const auto registerAll = [this] {
    return Q77_RegisterAllIoms(kHbd, target_.timeoutMs, &iomCount_, productIds_.data(), registeredStatus_.data(),
                               target_.retries);
  };
  const auto bringOnline = [this] {
    if (Q77_ResetNetwork(kHbd) != 1)
      throw RunFailed(target_.address + ": bring the MM online: the network reset failed");
  };
  if (target_.resetFirst) bringOnline();
  std::uint32_t result = registerAll();
  if (result == Q77_ERR_MM_RESET) {
    bringOnline();
    result = registerAll();
  }
  if (result != Q77_ERR_NONE && (result & 0xF00u) != Q77_ERR_IOM_STATUS)
    throw CallFailed(target_.address + ": register the IOMs", result);
  registerResult_ = result;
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
  return Q77_SchedExecute(t, target_.timeoutMs, iomStatus ? iomStatus->data() : nullptr);
}

void Connection::runChecked(const std::function<void(Q77_HTRANSACT)>& build, const std::string& what) {
  check(run(build), what);
}

}  // namespace q77cli
