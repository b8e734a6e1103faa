#include "support/registered_rack.h"

#include "support/wire_capture.h"

namespace q77test {

void RegisteredRackTest::SetUp() {
  RackTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
}

std::uint32_t RegisteredRackTest::run(const Append& append, std::int32_t timeoutMs) {
  Q77_HTRANSACT t = Q77_SchedOpen(0, runRetries);
  EXPECT_NE(t, nullptr);
  append(t);
  return Q77_SchedExecute(t, timeoutMs, nullptr);
}

std::vector<q7700sim::Bytes> RegisteredRackTest::sentBy(const Append& append, std::uint32_t expectedStatus) {
  WireCapture wire(rack().simulator());
  EXPECT_EQ(run(append), expectedStatus);
  return wire.datagrams();
}

q7700sim::Bytes RegisteredRackTest::sentOnce(const Append& append, std::uint32_t expectedStatus) {
  const std::vector<q7700sim::Bytes> datagrams = sentBy(append, expectedStatus);
  EXPECT_EQ(datagrams.size(), 1u);
  return datagrams.size() == 1 ? datagrams.front() : q7700sim::Bytes{};
}

}  // namespace q77test
