// Test support: a simulated rack whose ports are registered before each test,
// one transaction built by the test and executed, the datagrams it sends, and
// the row of a table of exports with the datagram each must send.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "q7700.h"
#include "support/rack_fixture.h"

namespace q77test {

// Appends to the transaction it is given; returns what the export returned.
using Append = std::function<std::uint32_t(Q77_HTRANSACT)>;

// A RackTest whose SetUp registers the ports of MM 0 (Q77_RegisterAllIoms
// must return 0, or the test stops there).
class RegisteredRackTest : public RackTest {
 protected:
  void SetUp() override;

  // Takes a transaction of MM 0 with runRetries resends, appends with append
  // and executes it within timeoutMs; returns the execution's status.
  std::uint32_t run(const Append& append, std::int32_t timeoutMs = 1000);
  // Every datagram that run(append) sends; the run must return expectedStatus.
  std::vector<q7700sim::Bytes> sentBy(const Append& append, std::uint32_t expectedStatus = 0);
  // The one datagram that run(append) sends (empty, and a failure, unless exactly one).
  q7700sim::Bytes sentOnce(const Append& append, std::uint32_t expectedStatus = 0);

  std::int32_t runRetries = 0;
};

// One export and the one datagram it must send.
struct WireCase {
  std::string name;
  Append append;
  q7700sim::Bytes expected;
};

}  // namespace q77test
