// The transport tests' rack: one MM with a 7723 at port 2, whose answer hook
// is removed again after every test.
#pragma once

#include <cstdint>

#include "raw_actions.h"
#include "support/rack_fixture.h"

namespace q77test {

inline constexpr std::uint8_t kIomPort = 2;
inline constexpr std::int16_t kModel = 7723;

class OneIomRackTest : public RackTest {
 protected:
  RackOptions rackOptions() const override {
    RackOptions options;
    options.modules = {{moduleAt(kIomPort, kModel)}};
    return options;
  }
  void TearDown() override {
    rack().simulator().setAnswerHook({});
    RackTest::TearDown();
  }
  q77::MmSession& session() { return sessionAt(0); }
};

}  // namespace q77test
