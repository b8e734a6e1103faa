// The simulated 7741 on the wire: its answer lengths by firmware, ranges and
// saturation, thermocouple emf against the board's temperature, and the
// settings it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "sim_fixture.h"
#include "thermocouple_reference.h"

namespace q7700sim::testing {
namespace {

ModuleConfig analog(int port, std::uint16_t firmware, std::map<std::string, std::string> settings) {
  ModuleConfig m;
  m.port = port;
  m.model = 7741;
  m.firmware = firmware;
  m.settings = std::move(settings);
  return m;
}

std::int16_t word(const Bytes& answer, std::size_t at) {
  return static_cast<std::int16_t>(answer[at] | answer[at + 1] << 8);
}

class Model7741 : public ::testing::Test {
 protected:
  SimRig rig{{analog(0, 0x0102, {{"noise", "0"}, {"ain0", "volts 12.0"}, {"ain1", "volts -0.2"},
                                 {"ain2", "tc K 500.0"}, {"board_temp", "25.0"}}),
              analog(1, 0x0200, {})}};
};

TEST_F(Model7741, AnswerLengthsFollowTheFirmware) {
  struct Case {
    Bytes command;
    std::size_t length;  // of the response frame
  };
  const Case cases[] = {
      {{0, 3, 0x0B}, 3 + 16}, {{1, 3, 0x0B}, 3 + 24}, {{0, 3, 0x04}, 3 + 32}, {{0, 3, 0x05}, 3 + 32},
      {{0, 3, 0x03}, 3 + 2},  {{0, 4, 0x01, 0}, 3 + 2}, {{0, 4, 0x0D, 9}, 3 + 1}, {{0, 5, 0x0E, 200, 1}, 3},
      {{0, 4, 0x0C, 1}, 3},   {{0, 6, 0x00, 0, 0x10, 0x00}, 3}, {{0, 5, 0x02, 0xFF, 0xFF}, 3},
  };
  for (const Case& c : cases) {
    const std::optional<Bytes> answer = rig.ask(c.command);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), c.length) << int(c.command[2]);
    EXPECT_EQ((*answer)[1], c.length) << int(c.command[2]);
  }
  EXPECT_EQ(rig.mm().reading(0, "line_freq"), "1");
  EXPECT_EQ(rig.mm().reading(0, "gain_mask"), "65535");
}

// 12 V saturates the 10 V range; -0.2 V saturates the 100 mV range but not
// the 10 V one; a K at 500 degC with the board at 25 degC makes E(500) - E(25).
TEST_F(Model7741, RangesSaturationAndThermocoupleEmf) {
  auto inputs = [&] { return *rig.ask({0, 3, 0x04}); };
  Bytes tenVolts = inputs();
  EXPECT_EQ(word(tenVolts, 3), 32767);
  EXPECT_NEAR(word(tenVolts, 5), -0.2 / 10.24 * 32768, 10);
  ASSERT_TRUE(rig.ask({0, 5, 0x02, 0x06, 0x00}));  // channels 1 and 2 on 100 mV
  Bytes hundred = inputs();
  EXPECT_EQ(word(hundred, 5), -32768);
  const auto& k = thermocouple::kFunctions[4];
  const double emf = (thermocouple::emfMillivolts(k, 500.0) - thermocouple::emfMillivolts(k, 25.0)) / 1000.0;
  EXPECT_NEAR(word(hundred, 7), emf / 0.1024 * 32768, 30);  // the board's own zero and gain
  // The references read above the 32000 that a 10 V reference would ideally give, not saturated.
  const Bytes cal = *rig.ask({0, 3, 0x0B});
  EXPECT_GT(word(cal, 5), 32000);
  EXPECT_LT(word(cal, 5), 32767);
  EXPECT_GT(word(cal, 9), 32000);
  EXPECT_LT(word(cal, 9), 32767);
  // Sensors at 10 mV per degC: 25 degC is 0.25 V, about 800 counts.
  EXPECT_NEAR(word(cal, 3 + 2 * 5), 800, 30);
  rig.mm().configure(0, "board_temp", "50.0");
  EXPECT_NEAR(word(*rig.ask({0, 3, 0x0B}), 3 + 2 * 5), 1600, 30);
}

TEST_F(Model7741, RefusedSettings) {
  const std::pair<const char*, const char*> bad[] = {
      {"ain16", "volts 1"}, {"ain0", "tc Q 100"}, {"ain0", "volts x"}, {"ain0", "aout8"},
      {"noise", "-1"},      {"eeprom", "blank"},  {"colour", "red"},
  };
  for (const auto& [key, value] : bad) EXPECT_THROW(rig.mm().configure(0, key, value), std::invalid_argument) << key;
  EXPECT_THROW(rig.mm().reading(0, "aout9"), std::invalid_argument);
}

}  // namespace
}  // namespace q7700sim::testing
