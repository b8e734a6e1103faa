// The simulated COM port's answers, command by command, without the network.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_console.h"
#include "com_port.h"

namespace q7700sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each test starts with a fresh, closed COM1 that loops back. In a command's first byte the low
// four bits are the opcode and bits 4 to 6 the sequence number. In the answer's first byte bit 0
// means open, bits 1 to 3 are overrun, parity and framing, and bit 7 means rejected.
class ComPortTest : public ::testing::Test {
 protected:
  // Expects that an answer is due, so the empty datagram, which gets none, has to go to
  // port.handle directly.
  Bytes command(const Bytes& datagram) {
    Bytes answer;
    EXPECT_TRUE(port.handle(datagram, answer));
    return answer;
  }
  Bytes send(const std::string& text) {
    Bytes d{0x01};
    d.insert(d.end(), text.begin(), text.end());
    return command(d);
  }
  // The count travels low byte first: 1500 is 0x05DC and goes out as DC 05.
  Bytes receive(std::uint16_t count) {
    return command({0x02, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)});
  }
  // A failed ASSERT leaves only this helper, so the calling test still runs on.
  void open() { ASSERT_EQ(command({0x04}), Bytes{0x01}); }

  ComPort port{1};
};

struct ClosedCase {
  const char* name;
  Bytes datagram;
  Bytes answer;
};

// What every command answers on a closed port: data-moving commands are
// rejected, settings and read-outs are accepted.
TEST_F(ComPortTest, ClosedPortAnswersEveryCommand) {
  // All rows run against the same port, so open has to stay last: any row after it would answer
  // with bit 0 set.
  const std::vector<ClosedCase> cases = {
      {"set mode", {0x00, 0x18, 0x00, 0x03, 0x0C}, {0x00}},
      {"send", {0x01, 'a', 'b'}, {0x80}},
      {"receive", {0x02, 0x10, 0x00}, {0x80}},
      {"clear flags", {0x03}, {0x00}},
      {"close", {0x05}, {0x00}},
      {"flush", {0x06}, {0x00}},
      {"rx count", {0x07}, {0x00, 0x00, 0x00}},
      {"tx count", {0x08}, {0x00, 0x00, 0x00}},
      {"start break", {0x09}, {0x80}},
      {"end break", {0x0A}, {0x80}},
      {"set break char", {0x0B, 0x0D}, {0x00}},
      {"open", {0x04}, {0x01}},
  };
  for (const ClosedCase& c : cases) EXPECT_EQ(command(c.datagram), c.answer) << c.name;
}

TEST_F(ComPortTest, SettingsAreStoredAsSent) {
  // The divisor comes low byte first, so 00 03 is read back as 0x0300; the mode and LED bytes
  // follow it.
  EXPECT_EQ(command({0x00, 0x00, 0x03, 0xFE, 0x0E}), Bytes{0x00});
  EXPECT_EQ(command({0x0B, 0x0D}), Bytes{0x00});
  const ComPortState s = port.state();
  EXPECT_EQ(s.baudDivisor, 0x0300);
  EXPECT_EQ(s.modeBits, 0xFE);
  EXPECT_EQ(s.ledBits, 0x0E);
  EXPECT_EQ(s.breakChar, 0x0D);
}

TEST_F(ComPortTest, AnswerEchoesTheSequenceBits) {
  EXPECT_EQ(command({0x34}), Bytes{0x31});                      // open, sequence 3
  EXPECT_EQ(command({0x57}), (Bytes{0x51, 0x00, 0x00}));        // rx count, sequence 5
  // 0xE1 is the rejected bit 0x80, the echoed sequence 0x60 and the open bit 0x01.
  EXPECT_EQ(command({0x6C}), Bytes{0xE1});                      // unknown opcode, sequence 6: rejected
}

TEST_F(ComPortTest, LoopbackReceivesWhatIsSent) {
  open();
  EXPECT_EQ(send("hello"), Bytes{0x01});
  EXPECT_EQ(command({0x04}), Bytes{0x01});  // opening an open port keeps what waits
  EXPECT_EQ(command({0x07}), (Bytes{0x01, 0x05, 0x00}));
  // Loopback moves the bytes on at once, so nothing waits to be transmitted although five bytes
  // were sent.
  EXPECT_EQ(command({0x08}), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(receive(3), (Bytes{0x01, 'h', 'e', 'l'}));
  // Asking for more than is waiting returns what there is; with nothing left, the answer is the
  // status byte alone.
  EXPECT_EQ(receive(1500), (Bytes{0x01, 'l', 'o'}));
  EXPECT_EQ(receive(1500), Bytes{0x01});
  EXPECT_EQ(port.state().bytesTransmitted, 5u);
}

TEST_F(ComPortTest, ReceiveAnswerHoldsAtMost1023Bytes) {
  open();
  port.receiveFromLine(Bytes(2000, 0x55));
  const Bytes first = receive(1500);
  // The status byte takes one of the 1024 bytes, which leaves 1023 for data. Of the 2000 bytes 977
  // stay behind, and the second answer is those plus its own status byte, 978.
  EXPECT_EQ(first.size(), 1024u);
  EXPECT_EQ(command({0x07}), (Bytes{0x01, 977 & 0xFF, 977 >> 8}));
  EXPECT_EQ(receive(1500).size(), 978u);
}

TEST_F(ComPortTest, OverflowKeepsTheBufferAndSetsOverrun) {
  open();
  // Filling to one byte short of full makes the next two-byte arrival straddle the limit: y fits
  // and z is lost.
  port.receiveFromLine(Bytes(ComPortControl::kBufferBytes - 1, 'x'));
  EXPECT_EQ(port.statusByte(), 0x01);
  port.receiveFromLine(bytesOf("yz"));
  EXPECT_EQ(port.statusByte(), 0x03);
  EXPECT_EQ(port.state().rxCount, ComPortControl::kBufferBytes);
  // The byte that fitted is there; the one after it is lost.
  Bytes all;
  // Each answer starts with the status byte, so a size of 1 means the buffer is empty, and the
  // data is copied from the second byte on.
  for (Bytes got = receive(1023); got.size() > 1; got = receive(1023)) all.insert(all.end(), got.begin() + 1, got.end());
  ASSERT_EQ(all.size(), ComPortControl::kBufferBytes);
  EXPECT_EQ(all.back(), 'y');
  EXPECT_EQ(command({0x03}), Bytes{0x01});
}

struct ErrorCase {
  ComLineError error;
  std::uint8_t bit;
};

TEST_F(ComPortTest, InjectedErrorsShowUntilCleared) {
  open();
  for (const ErrorCase& c : {ErrorCase{ComLineError::overrun, 0x02}, ErrorCase{ComLineError::parity, 0x04},
                             ErrorCase{ComLineError::framing, 0x08}}) {
    port.injectError(c.error);
    // Reading the count leaves the error bit in place; it takes the clear flags command, 0x03, to
    // bring the status back to 0x01.
    EXPECT_EQ(command({0x07})[0], 0x01 | c.bit);
    EXPECT_EQ(command({0x03}), Bytes{0x01});
    EXPECT_EQ(command({0x07})[0], 0x01);
  }
  // Opening afresh also starts with clear flags.
  port.injectError(ComLineError::parity);
  // Closing drops the open bit but keeps the parity bit, hence 0x04. The open that follows answers
  // 0x01, so it has cleared the error.
  EXPECT_EQ(command({0x05}), Bytes{0x04});
  EXPECT_EQ(command({0x04}), Bytes{0x01});
}

// The break char loops back as soon as the break starts, while data sent during the break stays in
// the transmit buffer until 0x0A ends it. That is why 0x0D comes out ahead of the a and b.
TEST_F(ComPortTest, BreakLoopsBackAsTheBreakCharAndHoldsData) {
  command({0x0B, 0x0D});
  open();
  EXPECT_EQ(command({0x09}), Bytes{0x01});
  EXPECT_TRUE(port.state().breakActive);
  EXPECT_EQ(send("ab"), Bytes{0x01});
  EXPECT_EQ(command({0x08}), (Bytes{0x01, 0x02, 0x00}));  // waiting for the break to end
  EXPECT_EQ(command({0x07}), (Bytes{0x01, 0x01, 0x00}));  // only the break char so far
  EXPECT_EQ(command({0x0A}), Bytes{0x01});
  EXPECT_EQ(command({0x08}), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(receive(10), (Bytes{0x01, 0x0D, 'a', 'b'}));
}

TEST_F(ComPortTest, InjectedBreakIsReceivedAsTheBreakChar) {
  command({0x0B, 0x2A});
  open();
  port.injectBreak();
  EXPECT_EQ(receive(10), (Bytes{0x01, 0x2A}));
}

TEST_F(ComPortTest, ClosedPortDiscardsSentAndArrivingData) {
  // A send on a closed port is rejected rather than queued, so opening later finds nothing waiting
  // and bytesTransmitted is still 0.
  EXPECT_EQ(send("lost"), Bytes{0x80});
  port.receiveFromLine(bytesOf("also lost"));
  open();
  EXPECT_EQ(command({0x07}), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(port.state().bytesTransmitted, 0u);
  // Closing drops what was waiting; reopening starts empty.
  send("pending");
  EXPECT_EQ(command({0x05}), Bytes{0x00});
  open();
  EXPECT_EQ(receive(100), Bytes{0x01});
}

TEST_F(ComPortTest, FlushEmptiesBothBuffers) {
  open();
  send("x");
  // The break is what gives the flush two buffers to empty: x has already looped back to the
  // receive side, and yz is now held on the transmit side.
  command({0x09});
  send("yz");
  EXPECT_EQ(command({0x06}), Bytes{0x01});
  const ComPortState s = port.state();
  EXPECT_EQ(s.rxCount, 0u);
  EXPECT_EQ(s.txCount, 0u);
}

struct MalformedCase {
  const char* name;
  Bytes datagram;
};

TEST_F(ComPortTest, MalformedCommandsAreRejectedAndChangeNothing) {
  open();
  const std::vector<MalformedCase> cases = {
      {"unknown opcode", {0x0C}},
      {"bit 7 set", {0x84}},
      {"short set mode", {0x00, 0x18, 0x00, 0x03}},
      {"long open", {0x04, 0x00}},
      {"short receive", {0x02, 0x10}},
      {"set break char without char", {0x0B}},
  };
  for (const MalformedCase& c : cases) EXPECT_EQ(command(c.datagram), Bytes{0x81}) << c.name;
  EXPECT_EQ(port.state().baudDivisor, 24);
  // One byte over the 1024-byte limit on command datagrams. The opcode is a valid send on an open
  // port, so only the length can cause the rejection.
  Bytes tooLong(1025, 'q');
  tooLong[0] = 0x01;
  EXPECT_EQ(command(tooLong), Bytes{0x81});
  EXPECT_EQ(port.state().rxCount, 0u);
  // The filler byte shows that handle empties the answer itself when it returns false.
  Bytes answer{0xEE};
  EXPECT_FALSE(port.handle({}, answer));
  EXPECT_TRUE(answer.empty());
}

TEST_F(ComPortTest, LongestSendLoopsBackWhole) {
  open();
  // The largest datagram accepted is 1024 bytes, and the opcode takes one, so 1023 bytes of data
  // loop back.
  Bytes d(1024, 'm');
  d[0] = 0x01;
  EXPECT_EQ(command(d), Bytes{0x01});
  EXPECT_EQ(port.state().rxCount, 1023u);
}

TEST_F(ComPortTest, SendThatDoesNotFitTheTransmitBufferIsRejected) {
  open();
  command({0x09});  // hold the line so the buffer fills
  Bytes chunk(1024, 'c');
  chunk[0] = 0x01;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(command(chunk), Bytes{0x01});
  // Four sends of 1023 data bytes make 4092, four short of the buffer size. Five more bytes are
  // refused as a whole, not cut to fit, and four fill it exactly.
  EXPECT_EQ(port.state().txCount, 4092u);
  EXPECT_EQ(send("12345"), Bytes{0x81});
  EXPECT_EQ(send("1234"), Bytes{0x01});
  EXPECT_EQ(port.state().txCount, ComPortControl::kBufferBytes);
}

TEST_F(ComPortTest, UnconnectedLineSwallowsDataAndBreaks) {
  port.setFarSide(ComFarSide::none);
  open();
  send("gone");
  command({0x09});
  command({0x0A});
  const ComPortState s = port.state();
  // Bytes count as transmitted even when nobody is connected to receive them.
  EXPECT_EQ(s.bytesTransmitted, 4u);
  EXPECT_EQ(s.rxCount, 0u);
  EXPECT_EQ(port.ptyPath(), "");
}

TEST_F(ComPortTest, ConsoleCommandsDriveThePort) {
  open();
  // Words are joined with one space and the escapes are decoded by the console command, so \x43
  // arrives as C.
  comConsoleCommand(port, {"receive", "A", "B\\r\\n\\x43"});
  EXPECT_EQ(receive(20), (Bytes{0x01, 'A', ' ', 'B', '\r', '\n', 'C'}));
  comConsoleCommand(port, {"error", "framing"});
  // Framing 0x08 plus the open bit 0x01.
  EXPECT_EQ(port.statusByte(), 0x09);
  comConsoleCommand(port, {"break"});
  // The receive above emptied the buffer, so the one byte counted here is the break char.
  EXPECT_EQ(port.state().rxCount, 1u);
  const std::string shown = comConsoleCommand(port, {"far", "none"});
  EXPECT_NE(shown.find("far side none"), std::string::npos) << shown;
  EXPECT_NE(comConsoleCommand(port, {}).find("COM1 open"), std::string::npos);
  comConsoleCommand(port, {"close"});
  EXPECT_FALSE(port.state().open);
  EXPECT_THROW(comConsoleCommand(port, {"far", "modem"}), std::invalid_argument);
  EXPECT_THROW(comConsoleCommand(port, {"error"}), std::invalid_argument);
  // An \x escape with a single hex digit is refused.
  EXPECT_THROW(comConsoleCommand(port, {"receive", "\\x4"}), std::invalid_argument);
  EXPECT_THROW(comConsoleCommand(port, {"jump"}), std::invalid_argument);
}

TEST(ComPortNumber, OnlyOneToFour) {
  EXPECT_THROW(ComPort(0), std::out_of_range);
  EXPECT_THROW(ComPort(5), std::out_of_range);
}

}  // namespace
}  // namespace q7700sim
