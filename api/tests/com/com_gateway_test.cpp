// The COM port exports against the simulated MM's COM ports over loopback UDP.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "q7700.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;

constexpr std::uint16_t kComUdpPort1 = 10001;
constexpr std::int32_t kTimeout = 1000;
constexpr std::uint8_t kSequenceBits = 0x70;

// COM ports count from 1, hence the - 1: port 1 gives 10001, port 4 gives 10004.
std::uint16_t udpPortOf(std::uint8_t com) { return static_cast<std::uint16_t>(kComUdpPort1 + com - 1); }

// The tests compare two snapshots: element 0 counts datagrams sent, element 2 counts retries.
std::array<std::uint32_t, 3> statistics(std::uint32_t hbd = 0) {
  std::array<std::uint32_t, 3> s{};
  Q77_ReadStatistics(hbd, s.data());
  return s;
}

class ComGateway : public q77test::RackTest {
 protected:
  q7700sim::ComPortControl& port(int com) { return rack().mm().com(com); }
  // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
  void open(std::uint8_t com) { ASSERT_EQ(Q77_ComOpen(0, com, kTimeout, 1), Q77_COM_OPEN); }
  // Every answer on the COM ports is replaced by these bytes (empty vector: silence).
  void answerComWith(std::vector<Bytes> answers) {
    // The hook outlives this call, so it holds its own copy of answers. Each element goes out as
    // one datagram for each incoming one.
    rack().simulator().setAnswerHook(
        [answers](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
          // Traffic on UDP port 10000 keeps its normal answers, so only the COM exchanges are
          // replaced.
          if (in.localPort == 10000) return normal;
          std::vector<q7700sim::Outgoing> out;
          for (const Bytes& a : answers) out.push_back({a, {}, {}});
          return out;
        });
  }
};

struct CommandCase {
  const char* name;
  std::uint8_t com;
  std::function<std::int32_t(std::uint8_t com)> call;  // with Retries 0: the bytes go out as built
  Bytes expected;
};

TEST_F(ComGateway, EveryExportSendsItsCommandBytesToItsPortsUdpPort) {
  // Static, so that the lambdas without a capture can use buffer and count; ab is local and needs
  // the [&].
  static std::uint8_t buffer[1500];
  static std::uint16_t count;
  const std::uint8_t ab[] = {'A', 'B'};
  // 16-bit arguments travel low byte first: 24 is 0x0018 and goes out as 18 00, 768 is 0x0300 and
  // goes out as 00 03, 1500 is 0x05DC and goes out as DC 05.
  const std::vector<CommandCase> cases = {
      {"SetMode", 1, [](auto c) { return Q77_ComSetMode(0, c, 24, 0x03, 0x0C, kTimeout, 0); },
       {0x00, 0x18, 0x00, 0x03, 0x0C}},
      {"SetMode 300 baud", 2, [](auto c) { return Q77_ComSetMode(0, c, 768, 0xFE, 0x0E, kTimeout, 0); },
       {0x00, 0x00, 0x03, 0xFE, 0x0E}},
      {"Send", 3, [&](auto c) { return Q77_ComSend(0, c, ab, 2, kTimeout, 0); }, {0x01, 'A', 'B'}},
      {"Send nothing", 4, [](auto c) { return Q77_ComSend(0, c, nullptr, 0, kTimeout, 0); }, {0x01}},
      {"Receive 1500", 1, [](auto c) { count = 1500; return Q77_ComReceive(0, c, buffer, &count, kTimeout, 0); },
       {0x02, 0xDC, 0x05}},
      {"ClearFlags", 2, [](auto c) { return Q77_ComClearFlags(0, c, kTimeout, 0); }, {0x03}},
      {"Open", 3, [](auto c) { return Q77_ComOpen(0, c, kTimeout, 0); }, {0x04}},
      {"Close", 4, [](auto c) { return Q77_ComClose(0, c, kTimeout, 0); }, {0x05}},
      {"Flush", 1, [](auto c) { return Q77_ComFlush(0, c, kTimeout, 0); }, {0x06}},
      {"GetRxCount", 2, [](auto c) { return Q77_ComGetRxCount(0, c, &count, kTimeout, 0); }, {0x07}},
      {"GetTxCount", 3, [](auto c) { return Q77_ComGetTxCount(0, c, &count, kTimeout, 0); }, {0x08}},
      {"StartBreak", 4, [](auto c) { return Q77_ComStartBreak(0, c, kTimeout, 0); }, {0x09}},
      {"EndBreak", 1, [](auto c) { return Q77_ComEndBreak(0, c, kTimeout, 0); }, {0x0A}},
      {"SetBreakChar", 2, [](auto c) { return Q77_ComSetBreakChar(0, c, 13, kTimeout, 0); }, {0x0B, 0x0D}},
  };
  for (const CommandCase& c : cases) {
    // A new capture for each case, on that case's UDP port, so the count of 1 below covers a
    // single call.
    q77test::WireCapture wire(rack().simulator(), udpPortOf(c.com));
    const std::int32_t result = c.call(c.com);
    // A range is checked instead of one value, because some calls reach a port that is still
    // closed: Send on port 3 runs before Open and gets a rejection, which is a status byte too.
    EXPECT_GE(result, 0) << c.name;
    EXPECT_LT(result, 0x100) << c.name << ": the MM answered, so the result is its COM status byte";
    ASSERT_EQ(wire.count(), 1u) << c.name;
    EXPECT_EQ(wire.datagrams()[0], c.expected) << c.name;
  }
}

TEST_F(ComGateway, SettingsArriveAtThePort) {
  // The port is still closed here, so the settings are answered with 0x00; the open bit shows from
  // ComOpen on.
  EXPECT_EQ(Q77_ComSetBreakChar(0, 2, 13, kTimeout, 1), 0x00);
  EXPECT_EQ(Q77_ComSetMode(0, 2, 24, 3, 12, kTimeout, 1), 0x00);
  EXPECT_EQ(Q77_ComOpen(0, 2, kTimeout, 1), Q77_COM_OPEN);
  const q7700sim::ComPortState s = port(2).state();
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.baudDivisor, 24);
  EXPECT_EQ(s.modeBits, 3);
  EXPECT_EQ(s.ledBits, 12);
  EXPECT_EQ(s.breakChar, 13);
  // The status returned by the close already lacks the open bit.
  EXPECT_EQ(Q77_ComClose(0, 2, kTimeout, 1), 0x00);
  EXPECT_FALSE(port(2).state().open);
}

TEST_F(ComGateway, WithRetriesTheSequenceNumberRidesInBitsFourToSix) {
  q77test::WireCapture wire(rack().simulator(), udpPortOf(1));
  // Seven calls, one more than there are numbers, so the step from 6 back to 1 is seen. Each call
  // gives its transaction back and the next takes the same one from the top of the free stack;
  // prepare leaves nextSequence as it was.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Q77_ComSetMode(0, 1, 24, 0x03, 0x0C, kTimeout, 1), 0x00);
  const std::vector<Bytes> sent = wire.datagrams();
  ASSERT_EQ(sent.size(), 7u);
  std::vector<int> numbers;
  for (const Bytes& d : sent) {
    ASSERT_EQ(d.size(), 5u);
    // With the number masked out, the SetMode opcode 0x00 must be left.
    EXPECT_EQ(d[0] & ~kSequenceBits, 0x00);
    EXPECT_EQ(Bytes(d.begin() + 1, d.end()), (Bytes{0x18, 0x00, 0x03, 0x0C}));
    numbers.push_back((d[0] & kSequenceBits) >> 4);
  }
  // One transaction slot is reused, so its numbers run on: each follows the one before.
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] % 6 + 1);
}

struct RejectCase {
  std::int32_t retries;
  std::int32_t expected;
};

TEST_F(ComGateway, ClosedPortRejectsSendAndReceive) {
  // With sequence numbers the library restores bits 4 to 6 of a rejected
  // answer to 1s (bit 7 is set); without them the byte is as the MM sent it.
  for (const RejectCase& c : {RejectCase{0, 0x80}, RejectCase{1, 0xF0}}) {
    const std::uint8_t data[] = {'x'};
    EXPECT_EQ(Q77_ComSend(0, 3, data, 1, kTimeout, c.retries), c.expected);
    std::uint8_t buffer[16];
    std::uint16_t count = 16;
    EXPECT_EQ(Q77_ComReceive(0, 3, buffer, &count, kTimeout, c.retries), c.expected);
    // A rejected receive sets the count to 0, so the 16 passed in cannot be taken for data.
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(port(3).state().bytesTransmitted, 0u);
}

TEST_F(ComGateway, LongestSendIsOneDatagramOf1024Bytes) {
  open(1);
  // The opcode takes one byte of the datagram, which leaves 1023 for data.
  std::vector<std::uint8_t> data(Q77_COM_MAX_SEND);
  // 7 shares no factor with 256, so the pattern runs through 256 different values before it
  // repeats, and a lost or swapped byte shows in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  q77test::WireCapture wire(rack().simulator(), udpPortOf(1));
  EXPECT_EQ(Q77_ComSend(0, 1, data.data(), Q77_COM_MAX_SEND, kTimeout, 1), Q77_COM_OPEN);
  ASSERT_EQ(wire.count(), 1u);
  const Bytes sent = wire.datagrams()[0];
  ASSERT_EQ(sent.size(), 1024u);
  EXPECT_EQ(sent[0] & ~kSequenceBits, 0x01);
  EXPECT_EQ(Bytes(sent.begin() + 1, sent.end()), data);
  // It loops back whole.
  std::vector<std::uint8_t> back(1500);
  // The receive buffer is larger than the data sent, so an answer that is too long would show in
  // count.
  std::uint16_t count = 1500;
  EXPECT_EQ(Q77_ComReceive(0, 1, back.data(), &count, kTimeout, 1), Q77_COM_OPEN);
  ASSERT_EQ(count, Q77_COM_MAX_SEND);
  back.resize(count);
  EXPECT_EQ(back, data);
}

TEST_F(ComGateway, SendAbove1023IsTooBigBeforeAnyOtherCheck) {
  std::vector<std::uint8_t> data(2000, 'z');
  const auto before = statistics();
  // Board 7 and, below, port 9 would fail on their own; getting the size error instead shows that
  // the length is checked first.
  EXPECT_EQ(Q77_ComSend(7, 1, data.data(), 1024, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_TOO_BIG));
  EXPECT_EQ(Q77_ComSend(0, 9, data.data(), 1024, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_TOO_BIG));
  // data holds only 2000 bytes, so this length has to be refused before anything is copied.
  EXPECT_EQ(Q77_ComSend(0, 1, data.data(), 0xFFFF, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_TOO_BIG));
  // Unchanged statistics mean that no datagram left.
  EXPECT_EQ(statistics(), before);
}

TEST_F(ComGateway, LoopbackCarriesDataAndCounts) {
  open(2);
  const std::string text = "hello";
  EXPECT_EQ(Q77_ComSend(0, 2, reinterpret_cast<const std::uint8_t*>(text.data()), 5, kTimeout, 1), Q77_COM_OPEN);
  // tx starts at 0xFFFF, so the 0 expected below must have been written by the call.
  std::uint16_t rx = 0, tx = 0xFFFF;
  EXPECT_EQ(Q77_ComGetRxCount(0, 2, &rx, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(Q77_ComGetTxCount(0, 2, &tx, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(rx, 5);
  EXPECT_EQ(tx, 0);
  std::uint8_t buffer[1500] = {};
  // Asks for 3 of the 5 bytes waiting; the other two must stay in the port for the next receive.
  std::uint16_t count = 3;
  EXPECT_EQ(Q77_ComReceive(0, 2, buffer, &count, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "hel");
  EXPECT_EQ(buffer[3], 0) << "nothing beyond the count asked is written";
  count = 1500;
  EXPECT_EQ(Q77_ComReceive(0, 2, buffer, &count, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "lo");
  // A status-only answer: nothing more to read.
  count = 1500;
  EXPECT_EQ(Q77_ComReceive(0, 2, buffer, &count, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(count, 0);
}

TEST_F(ComGateway, PortClosedByTheMmReadsClosedAtTheNextReceive) {
  open(3);
  rack().mm().com(3).closeByMm();
  std::uint8_t buffer[16];
  std::uint16_t count = 16;
  const std::int32_t status = Q77_ComReceive(0, 3, buffer, &count, kTimeout, 1);
  // Single bits are tested instead of the whole byte, because a rejected answer comes back with
  // bits 4 to 6 set when sequence numbers are in use.
  EXPECT_EQ(status & Q77_COM_OPEN, 0);
  EXPECT_NE(status & Q77_COM_REJECTED, 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ComGateway, BreakHoldsDataInTheTransmitCountUntilItEnds) {
  // Set before the break starts: the last check expects this character where the break was.
  EXPECT_EQ(Q77_ComSetBreakChar(0, 4, 0x0D, kTimeout, 1), 0x00);
  open(4);
  EXPECT_EQ(Q77_ComStartBreak(0, 4, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_TRUE(port(4).state().breakActive);
  const std::uint8_t data[] = {'a', 'b', 'c'};
  EXPECT_EQ(Q77_ComSend(0, 4, data, 3, kTimeout, 1), Q77_COM_OPEN);
  std::uint16_t tx = 0;
  EXPECT_EQ(Q77_ComGetTxCount(0, 4, &tx, kTimeout, 1), Q77_COM_OPEN);
  // The three bytes are accepted during the break but wait in the transmit buffer.
  EXPECT_EQ(tx, 3);
  EXPECT_EQ(Q77_ComEndBreak(0, 4, kTimeout, 1), Q77_COM_OPEN);
  EXPECT_EQ(Q77_ComGetTxCount(0, 4, &tx, kTimeout, 1), Q77_COM_OPEN);
  // Ending the break lets the held bytes go, so the transmit count falls from 3 to 0.
  EXPECT_EQ(tx, 0);
  std::uint8_t buffer[16];
  std::uint16_t count = 16;
  EXPECT_EQ(Q77_ComReceive(0, 4, buffer, &count, kTimeout, 1), Q77_COM_OPEN);
  // The break reads back as the break character, ahead of the bytes that waited for its end.
  EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{0x0D, 'a', 'b', 'c'}));
}

TEST_F(ComGateway, InjectedErrorsShowInTheStatusUntilCleared) {
  open(1);
  // Two different errors, to show that their flags add up in one status byte.
  port(1).injectError(q7700sim::ComLineError::parity);
  port(1).injectError(q7700sim::ComLineError::framing);
  std::uint16_t rx = 0;
  EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, kTimeout, 1), Q77_COM_OPEN | Q77_COM_PARITY | Q77_COM_FRAMING);
  // The answer to ClearFlags itself already shows the flags gone.
  EXPECT_EQ(Q77_ComClearFlags(0, 1, kTimeout, 1), Q77_COM_OPEN);
  // One byte more than the receive buffer holds, which raises the overrun flag.
  port(1).receiveFromLine(Bytes(q7700sim::ComPortControl::kBufferBytes + 1, 'o'));
  // Flush empties the buffer but leaves the flag: the next call still reports the overrun, with a
  // count of 0.
  EXPECT_EQ(Q77_ComFlush(0, 1, kTimeout, 1), Q77_COM_OPEN | Q77_COM_OVERRUN);
  EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, kTimeout, 1), Q77_COM_OPEN | Q77_COM_OVERRUN);
  EXPECT_EQ(rx, 0);
}

struct CountAnswerCase {
  Bytes answer;
  std::int32_t result;
  std::uint16_t count;
};

// 34 12 after the status byte reads as 0x1234. With one count byte or three the status is still
// returned but the count is 0.
TEST_F(ComGateway, CountsAreReadLowByteFirstFromAnAnswerOfExactlyThreeBytes) {
  const std::vector<CountAnswerCase> cases = {
      {{0x01, 0x10, 0x00}, 0x01, 16},
      {{0x01, 0x34, 0x12}, 0x01, 0x1234},
      {{0x03, 0xFF, 0xFF}, 0x03, 0xFFFF},
      {{0x01, 0x10}, 0x01, 0},
      {{0x01, 0x10, 0x00, 0x00}, 0x01, 0},
      {{0x01}, 0x01, 0},
  };
  for (const CountAnswerCase& c : cases) {
    answerComWith({c.answer});
    // 0xBEEF is in none of the cases, so an output left unwritten would show.
    std::uint16_t rx = 0xBEEF, tx = 0xBEEF;
    // Retries must be 0 with these fixed answers: a first byte of 0x01 has 0 in bits 4 to 6, which
    // matches none of the numbers 1 to 6, so it would not be accepted as the answer.
    EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, kTimeout, 0), c.result);
    EXPECT_EQ(Q77_ComGetTxCount(0, 1, &tx, kTimeout, 0), c.result);
    EXPECT_EQ(rx, c.count) << "answer of " << c.answer.size() << " bytes";
    EXPECT_EQ(tx, c.count) << "answer of " << c.answer.size() << " bytes";
  }
}

TEST_F(ComGateway, ReceiveDeliversNoMoreThanAsked) {
  // Four data bytes answer a request for two, more than the caller's count allows.
  answerComWith({{0x01, 'a', 'b', 'c', 'd'}});
  std::uint8_t buffer[8] = {};
  std::uint16_t count = 2;
  EXPECT_EQ(Q77_ComReceive(0, 1, buffer, &count, kTimeout, 0), 0x01);
  EXPECT_EQ(count, 2);
  // The third byte still has its initial 0, so the surplus was not copied past the count.
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{'a', 'b', 0}));
}

TEST_F(ComGateway, SilenceTimesOutAndDeliversNothing) {
  // An empty list means that no datagram is sent back at all.
  answerComWith({});
  for (std::int32_t retries : {0, 2}) {
    const auto before = statistics();
    std::uint16_t rx = 0xBEEF;
    // The short timeout of 30 keeps the test quick, since each attempt has to run out.
    EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, 30, retries), static_cast<std::int32_t>(Q77_ERR_TIMEOUT));
    EXPECT_EQ(rx, 0);
    const auto after = statistics();
    // The first attempt is not a retry: retries 2 gives 3 datagrams sent and 2 retries counted.
    EXPECT_EQ(after[0] - before[0], static_cast<std::uint32_t>(retries + 1)) << "datagrams sent";
    EXPECT_EQ(after[2] - before[2], static_cast<std::uint32_t>(retries)) << "retries";
  }
  std::uint8_t buffer[4];
  std::uint16_t count = 4;
  EXPECT_EQ(Q77_ComReceive(0, 2, buffer, &count, 30, 0), static_cast<std::int32_t>(Q77_ERR_TIMEOUT));
  // The count is an output on failure too: 4 goes in and 0 comes back.
  EXPECT_EQ(count, 0);
}

TEST_F(ComGateway, EmptyAnswerIsNoStatusByte) {
  // One datagram of zero length, unlike the empty list in the test before, which sends none.
  answerComWith({Bytes{}});
  std::uint16_t rx = 0xBEEF;
  // Without sequence numbers an empty datagram ends the exchange; it carries no status.
  EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, kTimeout, 0), static_cast<std::int32_t>(Q77_ERR_RESPONSE + 0xFF));
  // The error above is 0x400 + 0xFF = 0x4FF, the response error for port 255, the MM itself; the
  // count is cleared with it.
  EXPECT_EQ(rx, 0);
  // With them it is never the answer, so the exchange times out.
  EXPECT_EQ(Q77_ComOpen(0, 1, 30, 1), static_cast<std::int32_t>(Q77_ERR_TIMEOUT));
}

TEST_F(ComGateway, PortOutsideOneToFourSendsNothingAndGivesTheTransactionBack) {
  // Both neighbours of the valid range 1 to 4, and the largest value the parameter can take.
  for (std::uint8_t com : {std::uint8_t{5}, std::uint8_t{0}, std::uint8_t{255}}) {
    const auto before = statistics();
    std::uint16_t rx = 0xBEEF;
    EXPECT_EQ(Q77_ComGetRxCount(0, com, &rx, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_BAD_PORT));
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(Q77_ComOpen(0, com, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_BAD_PORT));
    EXPECT_EQ(statistics(), before) << "port " << int(com);
  }
  // All twenty transactions are in the pool again.
  std::vector<Q77_HTRANSACT> held;
  // The failed calls above must have returned what they took: one lost transaction would make one
  // of these twenty handles null.
  for (int i = 0; i < 20; ++i) held.push_back(Q77_SchedOpen(0, 0));
  for (Q77_HTRANSACT t : held) EXPECT_NE(t, nullptr);
  // These were never queued, so finishing them does not wait; it only puts them back in the pool.
  for (Q77_HTRANSACT t : held) Q77_SchedExecuteFinish(t, nullptr);
}

TEST_F(ComGateway, BadHbdIsReportedByEveryExport) {
  std::uint8_t buffer[4];
  std::uint16_t count = 4, rx = 0xBEEF, tx = 0xBEEF;
  // Hbd 1 names no board here. Each export has to report that, whatever its other arguments are.
  const std::int32_t bad = static_cast<std::int32_t>(Q77_ERR_BAD_HBD);
  EXPECT_EQ(Q77_ComSetMode(1, 1, 24, 3, 12, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComSend(1, 1, buffer, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComReceive(1, 1, buffer, &count, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComClearFlags(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComOpen(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComClose(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComFlush(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComGetRxCount(1, 1, &rx, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComGetTxCount(1, 1, &tx, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComStartBreak(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComEndBreak(1, 1, kTimeout, 1), bad);
  EXPECT_EQ(Q77_ComSetBreakChar(1, 1, 13, kTimeout, 1), bad);
  // The outputs are cleared although no exchange took place.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(tx, 0);
  // Port 1 of board 0 must be untouched by the open that named board 1.
  EXPECT_FALSE(port(1).state().open);
}

TEST_F(ComGateway, ClosedSessionOrEmptyPoolGivesNoTransaction) {
  std::vector<Q77_HTRANSACT> held;
  // Takes the whole pool, so the library finds no transaction for its own call and reports the bad
  // transaction code.
  for (int i = 0; i < 20; ++i) held.push_back(Q77_SchedOpen(0, 0));
  EXPECT_EQ(Q77_ComOpen(0, 1, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_BAD_TRANSACTION));
  for (Q77_HTRANSACT t : held) Q77_SchedExecuteFinish(t, nullptr);
  // The same call works once the handles are given back, so the failure left nothing behind.
  EXPECT_EQ(Q77_ComOpen(0, 1, kTimeout, 1), Q77_COM_OPEN);

  // A closed session hands out no transactions either, hence the same code as for the empty pool.
  Q77_BoardClose(0);
  std::uint16_t rx = 0xBEEF;
  EXPECT_EQ(Q77_ComGetRxCount(0, 1, &rx, kTimeout, 1), static_cast<std::int32_t>(Q77_ERR_BAD_TRANSACTION));
  EXPECT_EQ(rx, 0);
}

TEST_F(ComGateway, FourPortsFromFourThreadsAtOnce) {
  // The ports are opened here, before any thread starts, so the threads only send and receive.
  for (std::uint8_t com = 1; com <= 4; ++com) open(com);
  std::array<int, 4> failures{};
  std::vector<std::thread> threads;
  for (std::uint8_t com = 1; com <= 4; ++com) {
    // com is captured by value because the loop changes it while the threads run. Each thread
    // writes only its own element of failures, so no lock is needed.
    threads.emplace_back([com, &failures] {
      for (int round = 0; round < 25; ++round) {
        const std::uint8_t out[] = {com, static_cast<std::uint8_t>(round)};
        std::uint8_t in[8] = {};
        std::uint16_t count = sizeof in;
        // Each thread checks that its own port number and round come back, so an answer that
        // reached the wrong port's caller counts as a failure.
        if (Q77_ComSend(0, com, out, 2, kTimeout, 1) != Q77_COM_OPEN ||
            Q77_ComReceive(0, com, in, &count, kTimeout, 1) != Q77_COM_OPEN || count != 2 || in[0] != com ||
            in[1] != round)
          ++failures[com - 1];
      }
    });
  }
  // failures may be read only after the join; until then the threads still write to it.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, (std::array<int, 4>{}));
}

// The terminal program's side of a pty far end, as a person would use it.
class ComGatewayPty : public ComGateway {
 protected:
  // A skip or failure in SetUp keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    ComGateway::SetUp();
    try {
      port(1).setFarSide(q7700sim::ComFarSide::pty);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no pseudo-terminal on this system: " << e.what();
    }
    // The path is asked for only after the far side has become a pty. O_NOCTTY keeps the terminal
    // from becoming this process's controlling terminal.
    terminal_ = ::open(port(1).ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal_, 0) << port(1).ptyPath();
  }
  void TearDown() override {
    // Closed before the base class takes the rack down.
    if (terminal_ >= 0) ::close(terminal_);
    ComGateway::TearDown();
  }
  // -1 means not opened, as after a skip, and then TearDown closes nothing.
  int terminal_ = -1;
};

TEST_F(ComGatewayPty, TypingAtBothEnds) {
  open(1);
  const std::string toTerminal = "from host\r\n";
  EXPECT_EQ(Q77_ComSend(0, 1, reinterpret_cast<const std::uint8_t*>(toTerminal.data()),
                        static_cast<std::uint16_t>(toTerminal.size()), kTimeout, 1),
            Q77_COM_OPEN);
  std::string seen;
  // A read may return part of the text, so pieces are collected until the length is reached. At
  // 100 ms a poll, 20 tries wait about 2 seconds at most.
  for (int tries = 0; tries < 20 && seen.size() < toTerminal.size(); ++tries) {
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buffer[64];
    const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
  }
  // CR and LF must arrive as sent, without any translation of line ends by the terminal.
  EXPECT_EQ(seen, toTerminal);

  // No line end is typed: a terminal in line mode would hold these five bytes back, so they must
  // pass at once.
  ASSERT_EQ(::write(terminal_, "typed", 5), 5);
  std::string received;
  for (int polls = 0; polls < 200 && received.size() < 5; ++polls) {
    std::uint8_t buffer[1500];
    // Set anew in each round, because the call replaces it with the number of bytes delivered.
    std::uint16_t count = sizeof buffer;
    ASSERT_EQ(Q77_ComReceive(0, 1, buffer, &count, kTimeout, 1), Q77_COM_OPEN);
    received.append(reinterpret_cast<char*>(buffer), count);
    // Typed bytes take a moment to reach the port, so an empty receive is no failure; 200 polls
    // with 10 ms pauses allow about 2 seconds.
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(received, "typed");
}

}  // namespace
