// Q77_StatusText: one constant English text per status code the library can
// return. The whole table is built at compile time, so a lookup allocates
// nothing, takes no lock and every pointer stays valid while the library is
// loaded.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/status.h"
#include "q7700.h"

namespace q77 {
namespace {

// Bit 3 of the detail is the strain-gauge calibration store's flag when it is
// ORed into the code of the EEPROM access that stopped a save or restore.
constexpr std::uint32_t kStoreFlag = Q77_ERR_CAL_STORE;

// A text of fixed capacity that constexpr code can append to.
struct Text {
  static constexpr std::size_t kCapacity = 320;
  char chars[kCapacity]{};
  std::size_t size = 0;

  constexpr Text& operator+=(std::string_view part) {
    for (char c : part) {
      if (size + 1 < kCapacity) chars[size++] = c;
    }
    return *this;
  }
  constexpr Text& number(unsigned value) {
    char digits[10]{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) *this += std::string_view(&digits[--count], 1);
    return *this;
  }
};

// "port 4" or, for the detail 0xFF, "the MM".
constexpr Text where(std::uint8_t port) {
  Text t;
  if (port == Q77_MM_PORT) {
    t += "the MM";
  } else {
    t += "port ";
    t.number(port);
  }
  return t;
}

constexpr bool isPortClass(std::uint32_t codeClass) {
  switch (codeClass) {
    case Q77_ERR_RESPONSE:
    case Q77_ERR_NO_IOM:
    case Q77_ERR_WRONG_IOM:
    case Q77_ERR_IOM_COMM:
    case Q77_ERR_IOM_RESET:
    case Q77_ERR_IOM_STATUS:
      return true;
    default:
      return false;
  }
}

// The meaning of a code read as itself, without the store flag; empty when the
// library never returns it.
constexpr Text plainMeaning(std::uint32_t code) {
  Text t;
  const std::uint32_t codeClass = classOf(code);
  const std::uint8_t port = portOf(code);
  if (isPortClass(codeClass)) {
    // Per-port codes carry an IOM port; only two of them also arise for the MM.
    const bool mmAllowed = codeClass == Q77_ERR_RESPONSE || codeClass == Q77_ERR_IOM_RESET;
    if (port > 15 && !(port == Q77_MM_PORT && mmAllowed)) return t;
    const Text at = where(port);
    const std::string_view place(at.chars, at.size);
    switch (codeClass) {
      case Q77_ERR_RESPONSE:
        t += "bad response: the answer does not match the command at ";
        t += place;
        break;
      case Q77_ERR_NO_IOM:
        t += place;
        t += " holds no IOM of a known model";
        break;
      case Q77_ERR_WRONG_IOM:
        t += place;
        t += " holds another model";
        // The strain-gauge calibration routines give 0x700 with no port for any port without a 7746.
        if (code == Q77_ERR_WRONG_IOM) t += "; from a strain-gauge calibration routine: the port holds no 7746";
        break;
      case Q77_ERR_IOM_COMM:
        t += place;
        t += ": the IOM reports a communication error";
        break;
      case Q77_ERR_IOM_RESET:
        t += place;
        t += port == Q77_MM_PORT ? " has been reset since its reset flag was cleared"
                                 : ": the IOM has been reset since its reset flag was cleared";
        break;
      default:
        t += place;
        t += ": the IOM reports an error flag of its model";
        if (code == Q77_ERR_SAMPLE_BOTH_FLAGS)
          t += "; from a strain-gauge calibration: a sample has both range bits set";
        if (code == Q77_ERR_SAMPLE_NO_FLAGS)
          t += "; from a strain-gauge calibration: a sample has both range bits clear";
        break;
    }
    return t;
  }
  switch (code) {
    case Q77_ERR_NONE:
      t += "success";
      break;
    case Q77_ERR_PENDING:
      t += "pending: the transaction has not completed yet";
      break;
    case Q77_ERR_CAL_STORE:
      t += "strain-gauge calibration store: a channel record read from the EEPROM has a wrong checksum";
      break;
    case Q77_ERR_TOO_BIG:
      t += "too big: the transaction's frame, command or response limit, or the COM payload limit, is exceeded";
      break;
    case Q77_ERR_BAD_TRANSACTION:
      t += "bad transaction: the handle names no taken transaction, or no transaction is free";
      break;
    case Q77_ERR_MM_OFFLINE:
      t += "MM offline: the MM session is not open, or it is closing";
      break;
    case Q77_ERR_TIMEOUT:
      t += "time-out: the MM did not answer";
      break;
    case Q77_ERR_SEND:
      t += "send failed: the command datagram could not be sent";
      break;
    case Q77_ERR_CAL_ARGUMENT:
      t += "invalid strain-gauge calibration argument: board, port or channel, or no 7746 at the port";
      break;
    case Q77_ERR_BAD_HBD:
      t += "bad board handle: not below the MM count the driver was opened for";
      break;
    case Q77_ERR_BAD_PORT:
      t += "bad port: an IOM port above 15 other than 255, or a COM port above 4";
      break;
    case Q77_ERR_BAD_ARGUMENT:
      t += "bad argument: out of range, or the MM port 255 given to a module action";
      break;
    case Q77_ERR_BAD_ARGUMENT2:
      t += "bad argument: a further argument (channel or index) is out of range";
      break;
    case Q77_ERR_BAD_COUNT:
      t += "bad count: a sample count of zero";
      break;
    case Q77_ERR_THREAD:
      t += "thread: the I/O worker thread could not be started";
      break;
    default:
      break;
  }
  return t;
}

// The full text: the plain reading, and where the store flag may be ORed in,
// the reading of the code it was ORed into.
constexpr Text meaning(std::uint32_t code) {
  Text t = plainMeaning(code);
  const std::uint32_t base = code & ~kStoreFlag;
  if ((code & kStoreFlag) == 0 || base == Q77_ERR_NONE || base == Q77_ERR_PENDING) return t;
  const Text stopped = plainMeaning(base);
  if (stopped.size == 0) return t;
  if (t.size == 0)
    t += "strain-gauge calibration store stopped at an EEPROM access: ";
  else
    t += "; or, with the strain-gauge calibration store flag 0x008: ";
  t += std::string_view(stopped.chars, stopped.size);
  return t;
}

constexpr std::uint32_t kCodeCount = 0x1000;  // every class and detail

struct Entry {
  std::uint16_t code;
  Text text;
};

constexpr std::size_t countKnown() {
  std::size_t n = 0;
  for (std::uint32_t code = 0; code < kCodeCount; ++code) n += meaning(code).size != 0 ? 1 : 0;
  return n;
}

constexpr auto buildTable() {
  std::array<Entry, countKnown()> table{};
  std::size_t n = 0;
  for (std::uint32_t code = 0; code < kCodeCount; ++code) {
    const Text t = meaning(code);
    if (t.size != 0) table[n++] = Entry{static_cast<std::uint16_t>(code), t};
  }
  return table;
}

constexpr auto kTable = buildTable();

}  // namespace
}  // namespace q77

extern "C" Q77_API const char* Q77_StatusText(uint32_t code) {
  using q77::kTable;
  const auto* end = kTable.end();
  const auto* found =
      std::lower_bound(kTable.begin(), end, code, [](const q77::Entry& e, uint32_t c) { return e.code < c; });
  if (found == end || found->code != code) return "unknown status code";
  return found->text.chars;
}

extern "C" Q77_API const char* Q77_DriverOpenText(int32_t result) {
  switch (result) {
    case 0: return "success";
    case Q77_ERR_OPEN_NO_MEMORY: return "the table of MM sessions could not be allocated";
    case Q77_ERR_OPEN_SOCKETS: return "the socket layer is unusable, or has too few sockets for 20 per MM";
    case Q77_ERR_OPEN_ALREADY: return "the driver is already open";
    default: return "unknown driver open result";
  }
}

extern "C" Q77_API const char* Q77_BoardOpenText(uint32_t result) {
  switch (result) {
    case 0: return "success";
    case Q77_ERR_BOARD_HBD: return "hbd is not below the MM count";
    case Q77_ERR_BOARD_SOCKET: return "a UDP socket could not be created";
    case Q77_ERR_BOARD_BIND: return "a socket could not be bound to the local address";
    case Q77_ERR_BOARD_SEMAPHORE: return "a semaphore of the session could not be made";
    case Q77_ERR_BOARD_THREAD: return "an I/O worker thread of the session could not be started";
    case Q77_ERR_BOARD_LOCK: return "a lock of the session could not be made";
    case Q77_ERR_BOARD_ALREADY: return "the MM session is already open";
    case Q77_ERR_BOARD_ADDRESS: return "the MM address is not an IPv4 address in dotted notation";
    default: return "unknown board open result";
  }
}
