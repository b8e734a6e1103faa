// The words for status codes, read through the library's export.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "q7700.h"

namespace {

struct Named {
  std::uint32_t code;
  const char* text;
};

// Every named code, and per-port codes at a port, the MM and the store flag.
const Named kTexts[] = {
    {Q77_ERR_NONE, "success"},
    {Q77_ERR_PENDING, "pending: the transaction has not completed yet"},
    {Q77_ERR_CAL_STORE, "strain-gauge calibration store: a channel record read from the EEPROM has a wrong checksum"},
    {Q77_ERR_TOO_BIG,
     "too big: the transaction's frame, command or response limit, or the COM payload limit, is exceeded"},
    {Q77_ERR_BAD_TRANSACTION, "bad transaction: the handle names no taken transaction, or no transaction is free"},
    {Q77_ERR_STARTED, "already started: a transaction executes once per take; wait for it and finish it"},
    {Q77_ERR_RESPONSE + 3, "bad response: the answer does not match the command at port 3"},
    {Q77_ERR_RESPONSE + 0xFF, "bad response: the answer does not match the command at the MM"},
    {Q77_ERR_MM_OFFLINE, "MM offline: the MM session is not open, or it is closing"},
    {Q77_ERR_NO_IOM + 0, "port 0 holds no IOM of a known model"},
    {Q77_ERR_WRONG_IOM + 4, "port 4 holds another model"},
    {Q77_ERR_WRONG_IOM, "port 0 holds another model; from a strain-gauge calibration routine: the port holds no 7746"},
    {Q77_ERR_IOM_COMM + 5, "port 5: the IOM reports a communication error"},
    {Q77_ERR_IOM_RESET + 1, "port 1: the IOM has been reset since its reset flag was cleared"},
    {Q77_ERR_MM_RESET, "the MM has been reset since its reset flag was cleared"},
    {Q77_ERR_TIMEOUT, "time-out: the MM did not answer"},
    {Q77_ERR_SEND, "send failed: the command datagram could not be sent"},
    {Q77_ERR_IOM_STATUS, "port 0: the IOM reports an error flag of its model"},
    {Q77_ERR_SAMPLE_BOTH_FLAGS,
     "port 1: the IOM reports an error flag of its model; from a strain-gauge calibration: a sample has both "
     "range bits set"},
    {Q77_ERR_SAMPLE_NO_FLAGS,
     "port 2: the IOM reports an error flag of its model; from a strain-gauge calibration: a sample has both "
     "range bits clear"},
    {Q77_ERR_CAL_ARGUMENT, "invalid strain-gauge calibration argument: board, port or channel, or no 7746 at the port"},
    {Q77_ERR_BAD_HBD, "bad board handle: not below the MM count the driver was opened for"},
    {Q77_ERR_BAD_PORT, "bad port: an IOM port above 15 other than 255, or a COM port above 4"},
    {Q77_ERR_BAD_ARGUMENT, "bad argument: out of range, or the MM port 255 given to a module action"},
    {Q77_ERR_BAD_ARGUMENT2, "bad argument: a further argument (channel or index) is out of range"},
    {Q77_ERR_BAD_COUNT, "bad count: a sample count of zero"},
    {Q77_ERR_THREAD, "thread: the I/O worker thread could not be started"},
    // The store flag ORed into the code of the access that stopped a save or restore.
    {Q77_ERR_TIMEOUT | Q77_ERR_CAL_STORE,
     "strain-gauge calibration store stopped at an EEPROM access: time-out: the MM did not answer"},
    {Q77_ERR_BAD_TRANSACTION | Q77_ERR_CAL_STORE,
     "strain-gauge calibration store stopped at an EEPROM access: bad transaction: the handle names no taken "
     "transaction, or no transaction is free"},
    // 0x60B: port 11, or port 3 with the flag.
    {(Q77_ERR_NO_IOM + 3) | Q77_ERR_CAL_STORE,
     "port 11 holds no IOM of a known model; or, with the strain-gauge calibration store flag 0x008: port 3 "
     "holds no IOM of a known model"},
    // Values the library never returns.
    {0x002, "unknown status code"},
    {0x200, "unknown status code"},
    {Q77_ERR_NO_IOM + 16, "unknown status code"},
    {Q77_ERR_WRONG_IOM + 0xFF, "unknown status code"},
    {0xD06, "unknown status code"},
    {0xF00, "unknown status code"},
    {0x1000 + Q77_ERR_TIMEOUT, "unknown status code"},
    {0xFFFFFFFFu, "unknown status code"},
};

TEST(StatusText, NamesEveryCodeWithItsPortAndBothReadings) {
  for (const Named& n : kTexts) {
    const char* text = Q77_StatusText(n.code);
    ASSERT_NE(text, nullptr) << std::hex << n.code;
    EXPECT_STREQ(text, n.text) << "code 0x" << std::hex << n.code;
  }
}

// Every port of every per-port class names its own port, and a second call
// hands back the same constant text.
TEST(StatusText, EveryPortCodeNamesItsPortAndStaysTheSameText) {
  for (std::uint32_t codeClass :
       {Q77_ERR_RESPONSE, Q77_ERR_NO_IOM, Q77_ERR_WRONG_IOM, Q77_ERR_IOM_COMM, Q77_ERR_IOM_RESET, Q77_ERR_IOM_STATUS}) {
    for (std::uint32_t port = 0; port < 16; ++port) {
      const std::uint32_t code = codeClass + port;
      const std::string text = Q77_StatusText(code);
      EXPECT_NE(text.find("port " + std::to_string(port)), std::string::npos) << std::hex << code << ": " << text;
      EXPECT_EQ(Q77_StatusText(code), Q77_StatusText(code));
    }
  }
}

}  // namespace
