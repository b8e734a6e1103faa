// The COM exports allocate nothing on the calling thread: every buffer is
// the transaction's own.
#include <gtest/gtest.h>

#include "q7700.h"
#include "support/allocation_counter.h"
#include "support/rack_fixture.h"

namespace {

class ComAllocation : public q77test::RackTest {};

TEST_F(ComAllocation, ExchangesAllocateNothingOnTheCallersThread) {
  // Opening comes before the counting, so only the three exchanges below are measured.
  ASSERT_EQ(Q77_ComOpen(0, 1, 1000, 1), Q77_COM_OPEN);
  const std::uint8_t data[] = {'a', 'b', 'c'};
  std::uint8_t buffer[1500];
  // On input the room in buffer, on return the bytes delivered: 1500 in, 3 out.
  std::uint16_t count = sizeof buffer;
  std::uint16_t rx = 0;
  q77test::startCountingAllocations();
  const std::int32_t sent = Q77_ComSend(0, 1, data, 3, 1000, 1);
  const std::int32_t counted = Q77_ComGetRxCount(0, 1, &rx, 1000, 1);
  const std::int32_t received = Q77_ComReceive(0, 1, buffer, &count, 1000, 1);
  // Results are kept in locals and checked after the count stops, because gtest's checks may
  // allocate on this thread too.
  const long allocations = q77test::stopCountingAllocations();
  EXPECT_EQ(sent, Q77_COM_OPEN);
  EXPECT_EQ(counted, Q77_COM_OPEN);
  EXPECT_EQ(received, Q77_COM_OPEN);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
