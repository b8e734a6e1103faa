// The words of every result code: Q77_StatusText (one constant English text
// per status code the library can return, built at compile time, so a lookup
// allocates nothing, takes no lock and every pointer stays valid while the
// library is loaded), Q77_DriverOpenText and Q77_BoardOpenText, all from one
// table of the codes' values, names and words.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/status.h"
#include "core/status_text.h"
#include "q7700.h"

namespace q77 {
namespace {

// Bit 3 of the detail is the strain-gauge calibration store's flag when it is
// ORed into the code of the EEPROM access that stopped a save or restore.
constexpr std::uint32_t kStoreFlag = Q77_ERR_CAL_STORE;

// ---- The one table of the library's result codes: every define of q7700.h
// with its value, its name and its words (a test checks the header against it).

// Codes that stand for themselves.
constexpr NamedCode kNamedCodes[] = {
    {Q77_ERR_NONE, "Q77_ERR_NONE", "success"},
    {Q77_ERR_PENDING, "Q77_ERR_PENDING", "pending: the transaction has not completed yet"},
    {Q77_ERR_CAL_STORE, "Q77_ERR_CAL_STORE",
     "strain-gauge calibration store: a channel record read from the EEPROM has a wrong checksum"},
    {Q77_ERR_TOO_BIG, "Q77_ERR_TOO_BIG",
     "too big: the transaction's frame, command or response limit, or the COM payload limit, is exceeded"},
    {Q77_ERR_BAD_TRANSACTION, "Q77_ERR_BAD_TRANSACTION",
     "bad transaction: the handle names no taken transaction, or no transaction is free"},
    {Q77_ERR_STARTED, "Q77_ERR_STARTED",
     "already started: a transaction executes once per take; wait for it and finish it"},
    {Q77_ERR_MM_OFFLINE, "Q77_ERR_MM_OFFLINE", "MM offline: the MM session is not open, or it is closing"},
    {Q77_ERR_TIMEOUT, "Q77_ERR_TIMEOUT", "time-out: the MM did not answer"},
    {Q77_ERR_SEND, "Q77_ERR_SEND", "send failed: the command datagram could not be sent"},
    {Q77_ERR_CAL_ARGUMENT, "Q77_ERR_CAL_ARGUMENT",
     "invalid strain-gauge calibration argument: board, port or channel, or no 7746 at the port"},
    {Q77_ERR_BAD_HBD, "Q77_ERR_BAD_HBD", "bad board handle: not below the MM count the driver was opened for"},
    {Q77_ERR_BAD_PORT, "Q77_ERR_BAD_PORT", "bad port: an IOM port above 15 other than 255, or a COM port above 4"},
    {Q77_ERR_BAD_ARGUMENT, "Q77_ERR_BAD_ARGUMENT",
     "bad argument: out of range, or the MM port 255 given to a module action"},
    {Q77_ERR_BAD_ARGUMENT2, "Q77_ERR_BAD_ARGUMENT2",
     "bad argument: a further argument (channel or index) is out of range"},
    {Q77_ERR_BAD_COUNT, "Q77_ERR_BAD_COUNT", "bad count: a sample count of zero"},
    {Q77_ERR_THREAD, "Q77_ERR_THREAD", "thread: the I/O worker thread could not be started"},
};

// Classes whose detail is a port: their words come with the port's name.
constexpr NamedCode kPortClasses[] = {
    {Q77_ERR_RESPONSE, "Q77_ERR_RESPONSE", "bad response: the answer does not match the command at "},
    {Q77_ERR_NO_IOM, "Q77_ERR_NO_IOM", " holds no IOM of a known model"},
    {Q77_ERR_WRONG_IOM, "Q77_ERR_WRONG_IOM", " holds another model"},
    {Q77_ERR_IOM_COMM, "Q77_ERR_IOM_COMM", ": the IOM reports a communication error"},
    {Q77_ERR_IOM_RESET, "Q77_ERR_IOM_RESET", ": the IOM has been reset since its reset flag was cleared"},
    {Q77_ERR_IOM_STATUS, "Q77_ERR_IOM_STATUS", ": the IOM reports an error flag of its model"},
};

// Codes of a port class with a name of their own, and the reading that the
// routines which raise them add.
constexpr NamedCode kClassMembers[] = {
    {Q77_ERR_MM_RESET, "Q77_ERR_MM_RESET", " has been reset since its reset flag was cleared"},
    {Q77_ERR_SAMPLE_BOTH_FLAGS, "Q77_ERR_SAMPLE_BOTH_FLAGS",
     "; from a strain-gauge calibration: a sample has both range bits set"},
    {Q77_ERR_SAMPLE_NO_FLAGS, "Q77_ERR_SAMPLE_NO_FLAGS",
     "; from a strain-gauge calibration: a sample has both range bits clear"},
};
// 0x700 with no port: what the strain-gauge routines give for any port without a 7746.
constexpr std::string_view kNo7746Reading = "; from a strain-gauge calibration routine: the port holds no 7746";

// Second names of a value that already has words.
constexpr NamedCode kAliases[] = {
    {Q77_ERR_NULL_POINTER, "Q77_ERR_NULL_POINTER", "Q77_ERR_BAD_ARGUMENT"},
};

constexpr NamedCode kDriverOpenResults[] = {
    {Q77_ERR_NONE, "Q77_ERR_NONE", "success"},
    {Q77_ERR_OPEN_NO_MEMORY, "Q77_ERR_OPEN_NO_MEMORY", "the table of MM sessions could not be allocated"},
    {Q77_ERR_OPEN_SOCKETS, "Q77_ERR_OPEN_SOCKETS",
     "the socket layer is unusable, or has too few sockets for 20 per MM"},
    {Q77_ERR_OPEN_ALREADY, "Q77_ERR_OPEN_ALREADY", "the driver is already open"},
};

constexpr NamedCode kBoardOpenResults[] = {
    {Q77_ERR_NONE, "Q77_ERR_NONE", "success"},
    {Q77_ERR_BOARD_HBD, "Q77_ERR_BOARD_HBD", "hbd is not below the MM count"},
    {Q77_ERR_BOARD_SOCKET, "Q77_ERR_BOARD_SOCKET", "a UDP socket could not be created"},
    {Q77_ERR_BOARD_BIND, "Q77_ERR_BOARD_BIND", "a socket could not be bound to the local address"},
    {Q77_ERR_BOARD_SEMAPHORE, "Q77_ERR_BOARD_SEMAPHORE", "a semaphore of the session could not be made"},
    {Q77_ERR_BOARD_THREAD, "Q77_ERR_BOARD_THREAD", "an I/O worker thread of the session could not be started"},
    {Q77_ERR_BOARD_LOCK, "Q77_ERR_BOARD_LOCK", "a lock of the session could not be made"},
    {Q77_ERR_BOARD_ALREADY, "Q77_ERR_BOARD_ALREADY", "the MM session is already open"},
    {Q77_ERR_BOARD_ADDRESS, "Q77_ERR_BOARD_ADDRESS", "the MM address is not an IPv4 address in dotted notation"},
};

template <std::size_t N>
constexpr const char* wordsOf(const NamedCode (&table)[N], std::uint32_t value, const char* unknown) {
  for (const NamedCode& named : table)
    if (named.value == value) return named.text;
  return unknown;
}

constexpr std::string_view portClassWords(std::uint32_t codeClass) { return wordsOf(kPortClasses, codeClass, ""); }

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
  for (const NamedCode& named : kPortClasses)
    if (named.value == codeClass) return true;
  return false;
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
    if (codeClass == Q77_ERR_RESPONSE) {
      t += portClassWords(codeClass);
      t += place;
      return t;
    }
    t += place;
    if (code == Q77_ERR_MM_RESET) {
      t += wordsOf(kClassMembers, code, "");
      return t;
    }
    t += portClassWords(codeClass);
    if (code == Q77_ERR_WRONG_IOM) t += kNo7746Reading;
    if (code == Q77_ERR_SAMPLE_BOTH_FLAGS || code == Q77_ERR_SAMPLE_NO_FLAGS) t += wordsOf(kClassMembers, code, "");
    return t;
  }
  for (const NamedCode& named : kNamedCodes) {
    if (named.value == code) {
      t += named.text;
      break;
    }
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
  return q77::wordsOf(q77::kDriverOpenResults, static_cast<uint32_t>(result), "unknown driver open result");
}

extern "C" Q77_API const char* Q77_BoardOpenText(uint32_t result) {
  return q77::wordsOf(q77::kBoardOpenResults, result, "unknown board open result");
}

namespace q77 {

ResultTables resultTables() {
  return {kNamedCodes, kPortClasses, kClassMembers, kAliases, kDriverOpenResults, kBoardOpenResults};
}

}  // namespace q77
