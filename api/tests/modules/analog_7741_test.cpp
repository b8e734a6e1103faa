// The 7741 against the simulated module: command bytes on the wire,
// registration with valid and invalid EEPROM images, the calibration map by
// firmware, EEPROM writes, and end-to-end readings (simulated physics in,
// the library's conversion out).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <unistd.h>

#include "core/driver.h"
#include "modules/analog.h"
#include "q7700.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using Append = std::function<int32_t(Q77_HTRANSACT)>;
namespace a = q77::modules::analog;

constexpr std::uint8_t kOld = 0, kNew = 1, kErased = 2, kOther = 3;
constexpr std::uint8_t kTypeK = 8, kTenVolts = 2;

q7700sim::ModuleConfig analog(int port, std::uint16_t firmware, std::map<std::string, std::string> settings = {}) {
  q7700sim::ModuleConfig m = q77test::moduleAt(port, 7741, firmware);
  m.settings = std::move(settings);
  return m;
}

class Analog7741 : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{analog(kOld, 0x0102,
                               {{"ain0", "tc K 500.0"}, {"ain1", "volts 1.234567"}, {"ain2", "aout0"},
                                {"board_temp", "25.0"}}),
                        analog(kNew, 0x0200), analog(kErased, 0x0200, {{"eeprom", "erased"}}),
                        q77test::moduleAt(kOther, 7723)}};
    return options;
  }

  void SetUp() override {
    q77test::RackTest::SetUp();
    std::array<std::uint8_t, 16> flags{};
    registration = Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, flags.data(), 1);
    stickyFlags = flags;
  }

  int32_t run(const Append& append, std::int32_t retries = 0) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, retries);
    EXPECT_NE(t, nullptr);
    append(t);
    return static_cast<int32_t>(Q77_SchedExecute(t, 1000, nullptr));
  }

  Bytes sentBy(const Append& append) {
    q77test::WireCapture wire(rack().simulator());
    EXPECT_EQ(run(append), 0);
    const auto datagrams = wire.datagrams();
    EXPECT_EQ(datagrams.size(), 1u);
    return datagrams.empty() ? Bytes{} : datagrams.front();
  }

  a::Iom7741State& state(std::uint8_t port) { return q77::modelState<a::Iom7741State>(q77::driverGlobals().sessions[0].slots[port]); }

  uint32_t registration = 0;
  std::array<std::uint8_t, 16> stickyFlags{};
};

std::array<std::uint8_t, 16> allTypes(std::uint8_t code) {
  std::array<std::uint8_t, 16> types{};
  types.fill(code);
  return types;
}

TEST_F(Analog7741, CommandsOnTheWire) {
  std::array<std::uint8_t, 16> kFirst = allTypes(0);
  kFirst[0] = kTypeK;
  const std::array<std::uint8_t, 16> allT = allTypes(12);
  double values[16];
  double volts;
  struct Case {
    const char* what;
    Append append;
    Bytes expected;
  };
  const Case cases[] = {
      {"types {8, 0, ...}", [&](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, kFirst.data()); },
       {kOld, 5, 0x02, 0x01, 0x00}},
      {"all types 12", [&](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, allT.data()); },
       {kOld, 5, 0x02, 0xFF, 0xFF}},
      {"read inputs, flag -1", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, kOld, values, -1); },
       {kOld, 3, 0x05}},
      {"read inputs, flag 0", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, kOld, values, 0); },
       {kOld, 3, 0x04}},
      {"line frequency", [&](Q77_HTRANSACT t) { return Q77_Sched7741_SetLineFreq(t, kOld, 1); }, {kOld, 4, 0x0C, 1}},
      {"output read-back", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAout(t, kOld, 7, &volts); },
       {kOld, 4, 0x01, 7}},
      {"calibration", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetCalData(t, kOld, nullptr); }, {kOld, 3, 0x0B}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentBy(c.append), c.expected) << c.what;
}

// Codes above 12, null arrays, a bad line frequency or output, port 255 and
// other models: recorded, nothing appended, the driver's types unchanged.
TEST_F(Analog7741, RefusedArgumentsAppendNothing) {
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, allTypes(kTenVolts).data()); }), 0);
  std::array<std::uint8_t, 16> bad = allTypes(kTypeK);
  bad[9] = 13;
  double values[16];
  struct Case {
    const char* what;
    std::function<int32_t(Q77_HTRANSACT)> append;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a 13 in the types", [&](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, bad.data()); }, 0xD03},
      {"null types", [](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, nullptr); }, 0xD03},
      {"null read-back", [](Q77_HTRANSACT t) { return Q77_Sched7741_GetAinTypes(t, kOld, nullptr); }, 0xD03},
      {"null values", [](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, kOld, nullptr, 1); }, 0xD03},
      {"null output volts", [](Q77_HTRANSACT t) { return Q77_Sched7741_GetAout(t, kOld, 0, nullptr); }, 0xD03},
      {"null EEPROM byte", [](Q77_HTRANSACT t) { return Q77_Sched7741_ReadEeprom(t, kOld, 0, nullptr); }, 0xD03},
      {"line frequency 2", [](Q77_HTRANSACT t) { return Q77_Sched7741_SetLineFreq(t, kOld, 2); }, 0xD03},
      {"output 8 of 8", [](Q77_HTRANSACT t) { return Q77_Sched7741_SetAout(t, kOld, 8, 1.0); }, 0xD03},
      {"any output without calibrated outputs",
       [](Q77_HTRANSACT t) { return Q77_Sched7741_SetAout(t, kErased, 0, 1.0); }, 0xD03},
      {"compensation of channel 16",
       [](Q77_HTRANSACT t) { return Q77_Sched7741_SetColdJunctionMode(t, kOld, 16, 1); }, 0xD03},
      {"compensation mode 2", [](Q77_HTRANSACT t) { return Q77_Sched7741_SetColdJunctionMode(t, kOld, 0, 2); }, 0xD03},
      {"the MM's port", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, 255, values, 1); }, 0xD03},
      {"port 16", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, 16, values, 1); }, 0xD02},
      {"an empty port", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, 9, values, 1); }, 0x609},
      {"another model", [&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, kOther, values, 1); }, 0x703},
  };
  for (const Case& c : cases) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(c.append(t)), c.expected) << c.what;
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), c.expected) << c.what;
  }
  EXPECT_EQ(Q77_Sched7741_GetAins(nullptr, kOld, values, 1), 0x300);
  for (std::uint8_t type : state(kOld).AinTypes) EXPECT_EQ(type, kTenVolts);
}

TEST_F(Analog7741, TypesReadBackAsTheDriverKeepsThem) {
  std::array<std::uint8_t, 16> types = allTypes(kTenVolts);
  types[3] = kTypeK;
  std::array<std::uint8_t, 16> back{};
  ASSERT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7741_SetAinTypes(t, kOld, types.data());
              return Q77_Sched7741_GetAinTypes(t, kOld, back.data());
            }),
            0);
  EXPECT_EQ(back, types);
  // The module's ranges all 10 V while the driver believes channel 3 is a thermocouple.
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7741_SetAinTypes(t, kOld, allTypes(0).data()); }), 0);
  state(kOld).AinTypes[3] = kTypeK;
  ASSERT_EQ(run([&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAinTypes(t, kOld, back.data()); }), 0);
  EXPECT_EQ(back, (std::array<std::uint8_t, 16>{}));
  for (std::uint8_t type : state(kOld).AinTypes) EXPECT_EQ(type, 0);
}

// Registration: a valid image loads, an erased one gives the defaults and
// 0xC00 + port; the firmware chooses the calibration map.
TEST_F(Analog7741, RegistrationByImageAndFirmware) {
  EXPECT_EQ(registration, 0xC00u + kErased);
  EXPECT_EQ(stickyFlags[kOld], 0);
  EXPECT_EQ(stickyFlags[kErased], a::kInvalidImageFlag);
  EXPECT_EQ(state(kOld).DacCount, 8);
  EXPECT_DOUBLE_EQ(state(kOld).AdcRef10V, 10.0012);
  EXPECT_EQ(state(kErased).DacCount, 0);
  EXPECT_DOUBLE_EQ(state(kErased).AdcRef10V, 10.0);
  EXPECT_DOUBLE_EQ(state(kErased).Scale10V, 0.0003125);
  EXPECT_DOUBLE_EQ(state(kErased).Scale100mV, 0.000003125);
  EXPECT_DOUBLE_EQ(Q77_7741_AdcCorrect(0, kErased, 1000, 0), 0.3125);
  EXPECT_EQ(Q77_7741_AdcCorrect(0, kOther, 1000, 0), 0.0);
  EXPECT_EQ(Q77_7741_AdcCorrect(0, 16, 1000, 0), 0.0);
  EXPECT_EQ(Q77_7741_AdcCorrect(7, kOld, 1000, 0), 0.0);
  // Calibrated outputs were driven to 0 V: code = offset.
  EXPECT_EQ(rack().mm().reading(kOld, "aout0"), "3");

  double values[16];
  EXPECT_EQ(run([&](Q77_HTRANSACT t) { return Q77_Sched7741_GetAins(t, kErased, values, 1); }), 0xC00 + kErased);

  std::array<std::int16_t, 12> oldWords{}, newWords{};
  ASSERT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7741_GetCalData(t, kOld, oldWords.data());
              return Q77_Sched7741_GetCalData(t, kNew, newWords.data());
            }),
            0);
  EXPECT_EQ(state(kOld).CalWordCount, 8);
  EXPECT_EQ(state(kNew).CalWordCount, 12);
  // 25 degC on the 10 V range reads about 800 counts: sensors at words 5 and 7 of
  // the short answer, the last two of its eight words are sensors 2 and 3 (0).
  EXPECT_NEAR(oldWords[4], 800, 30);
  EXPECT_NEAR(oldWords[5], 800, 30);
  EXPECT_EQ(oldWords[6], 0);
  EXPECT_EQ(oldWords[7], 0);
  for (int j = 4; j < 12; ++j) EXPECT_NEAR(newWords[static_cast<std::size_t>(j)], 800, 30) << j;
  for (double cj : state(kOld).CjTemp) EXPECT_NEAR(cj, 25.0, 0.1);
  for (double cj : state(kNew).CjTemp) EXPECT_NEAR(cj, 25.0, 0.1);
  EXPECT_GE(oldWords[1], 32000);
}

// The write's answer is an empty frame, with retries and without.
TEST_F(Analog7741, EepromWriteAndReadBack) {
  for (int32_t retries : {0, 1}) {
    const auto value = static_cast<std::uint8_t>(0x40 + retries);
    EXPECT_EQ(Q77_7741_WriteEeprom(0, kNew, 1000, 200, value, retries), 0) << retries;
    std::uint8_t back = 0;
    EXPECT_EQ(run([&](Q77_HTRANSACT t) { return Q77_Sched7741_ReadEeprom(t, kNew, 200, &back); }, retries), 0);
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(Q77_7741_WriteEeprom(0, 255, 1000, 0, 0, 1), 0xD02);
  EXPECT_EQ(Q77_7741_WriteEeprom(3, kNew, 1000, 0, 0, 1), 0xD01);
  EXPECT_EQ(Q77_7741_WriteEeprom(0, kOther, 1000, 0, 0, 1), 0x700 + kOther);
  EXPECT_EQ(Q77_7741_WriteEeprom(0, 9, 1000, 0, 0, 1), 0x609);
}

// Each kind of bad image, written over the factory one, gives the defaults at the next registration.
TEST_F(Analog7741, InvalidImagesGiveTheDefaults) {
  struct Write {
    std::uint8_t address, value;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    int dacCount;  // after the next registration; -1: the image is invalid
  };
  std::array<std::uint8_t, 85> image{};
  for (std::uint8_t a = 0; a < 85; ++a)
    ASSERT_EQ(run([&](Q77_HTRANSACT t) { return Q77_Sched7741_ReadEeprom(t, kNew, a, &image[a]); }), 0);
  const auto withChecksum = [&](std::vector<Write> writes) {
    std::array<std::uint8_t, 85> changed = image;
    for (const Write& w : writes) changed[w.address] = w.value;
    unsigned sum = 0;
    for (int i = 0; i < 84; ++i) sum += changed[static_cast<std::size_t>(i)];
    writes.push_back({84, static_cast<std::uint8_t>(sum)});
    return writes;
  };
  // 10 V reference at 12..15: 10200000 is the top of the range, 10200001 beyond it.
  const Case cases[] = {
      {"output count 12", withChecksum({{0, 12}}), -1},
      {"output count 2", withChecksum({{0, 2}}), -1},
      {"10 V reference 10200000 uV", withChecksum({{12, 0xC0}, {13, 0xA3}, {14, 0x9B}, {15, 0x00}}), 8},
      {"10 V reference 10200001 uV", withChecksum({{12, 0xC1}, {13, 0xA3}, {14, 0x9B}, {15, 0x00}}), -1},
      {"four outputs, garbage in records 4..7", withChecksum({{0, 4}, {44, 0x7F}, {45, 0x7F}}), 4},
      {"output 0 offset 41", withChecksum({{20, 41}, {21, 0}}), -1},
      {"sensor 7 offset -276", withChecksum({{82, 0xEC}, {83, 0xFE}}), -1},
      {"bad checksum", {{84, static_cast<std::uint8_t>(image[84] + 1)}}, -1},
  };
  for (const Case& c : cases) {
    // The previous case may have left the invalid-image flag, which every write would report.
    ASSERT_EQ(run([](Q77_HTRANSACT t) { return static_cast<int32_t>(Q77_Sched7700_ClearStatus(t, kNew, 0x10)); }), 0);
    const std::int32_t dacCountBefore = state(kNew).DacCount;
    for (std::uint8_t a = 0; a < 85; ++a) ASSERT_EQ(Q77_7741_WriteEeprom(0, kNew, 1000, a, image[a], 1), 0);
    for (const Write& w : c.writes) ASSERT_EQ(Q77_7741_WriteEeprom(0, kNew, 1000, w.address, w.value, 1), 0);
    // A write alone changes nothing in the driver.
    EXPECT_EQ(state(kNew).DacCount, dacCountBefore) << c.what;
    ASSERT_EQ(Q77_ResetIom(0, kNew, 1000, 1), 0) << c.what;
    std::array<std::uint8_t, 16> flags{};
    Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, flags.data(), 1);
    const bool valid = c.dacCount >= 0;
    EXPECT_EQ(flags[kNew], valid ? 0 : a::kInvalidImageFlag) << c.what;
    EXPECT_EQ(state(kNew).DacCount, valid ? c.dacCount : 0) << c.what;
    if (!valid) {
      EXPECT_DOUBLE_EQ(state(kNew).AdcRef10V, 10.0) << c.what;
    }
  }
}

// The output's code from the caller's volts, clamped and truncated, with unit calibration.
TEST_F(Analog7741, OutputCodes) {
  for (auto& cal : state(kOld).DacCal) cal = {0, 1.0};
  struct Case {
    double volts;
    const char* code;
  };
  const Case cases[] = {{11.0, "32767"},
                        {10.0, "32767"},
                        {-11.0, "-32768"},
                        {-10.0, "-32768"},
                        {1.00001, "3276"},
                        {std::numeric_limits<double>::infinity(), "32767"},
                        {-std::numeric_limits<double>::infinity(), "-32768"}};
  for (const Case& c : cases) {
    ASSERT_EQ(run([&](Q77_HTRANSACT t) { return Q77_Sched7741_SetAout(t, kOld, 0, c.volts); }), 0);
    EXPECT_EQ(rack().mm().reading(kOld, "aout0"), c.code) << c.volts;
  }
  double volts = 0;
  ASSERT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7741_SetAout(t, kOld, 0, -10.0);
              return Q77_Sched7741_GetAout(t, kOld, 0, &volts);
            }),
            0);
  EXPECT_DOUBLE_EQ(volts, -10.0);
}

// NaN volts have no DAC code: refused and recorded, nothing goes on the wire,
// the output keeps what it drives, and the rest of the batch is not sent either.
TEST_F(Analog7741, NanVoltsSendNothing) {
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7741_SetAout(t, kOld, 0, 2.5); }), 0);
  const std::string driven = rack().mm().reading(kOld, "aout0");
  q77test::WireCapture wire(rack().simulator());
  for (double nan : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::signaling_NaN()}) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Q77_Sched7741_SetAout(t, kOld, 1, 1.0), 0);
    EXPECT_EQ(Q77_Sched7741_SetAout(t, kOld, 0, nan), 0xD03);
    EXPECT_EQ(Q77_Sched7741_SetAout(t, kOld, 1, 1.0), 0xD03);
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0xD03u);
  }
  EXPECT_EQ(wire.count(), 0u);
  EXPECT_EQ(rack().mm().reading(kOld, "aout0"), driven);
}

// Simulated physics in, conversion out: a type K at 500 degC with the board
// at 25 degC, with both compensations in degC and degF, a voltage and an output.
TEST_F(Analog7741, EndToEndReadings) {
  std::array<std::uint8_t, 16> types = allTypes(kTenVolts);
  types[0] = kTypeK;
  double additiveC[16], additiveF[16], exactC[16], exactF[16], outputVolts = 0;
  ASSERT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7741_SetAinTypes(t, kOld, types.data());
              Q77_Sched7741_SetAout(t, kOld, 0, 5.0);
              Q77_Sched7741_GetCalData(t, kOld, nullptr);
              Q77_Sched7741_GetAins(t, kOld, additiveC, 1);
              Q77_Sched7741_SetTempUnits(t, kOld, 1);
              Q77_Sched7741_GetAins(t, kOld, additiveF, 1);
              Q77_Sched7741_SetColdJunctionMode(t, kOld, Q77_7741_ALL_CHANNELS, 1);
              Q77_Sched7741_GetAins(t, kOld, exactF, 1);
              Q77_Sched7741_SetTempUnits(t, kOld, 0);
              Q77_Sched7741_GetAins(t, kOld, exactC, 1);
              return Q77_Sched7741_GetAout(t, kOld, 0, &outputVolts);
            }),
            0);
  // The additive method worked by hand from the printed type K table (ITS-90):
  // E(500) - E(25) = 20.644 - 1.000 = 19.644 mV, between E(476) = 19.622 and
  // E(477) = 19.664 mV, so 476.52 degC, plus the board's 25 degC.
  const double additive = 501.52;
  const double count10V = 10.24 / 32768;
  std::printf("type K at 500.0 degC, board at 25.0 degC:\n"
              "  additive compensation %.3f degC  %.3f degF  (table at E(500) - E(25), plus 25: %.3f degC)\n"
              "  exact compensation    %.3f degC  %.3f degF\n"
              "voltage channel at 1.234567 V reads %.6f V\n"
              "output set to 5 V reads back %.6f V; wired to input 2 it reads %.6f V\n",
              additiveC[0], additiveF[0], additive, exactC[0], exactF[0], additiveC[1], outputVolts, additiveC[2]);
  EXPECT_NEAR(additiveC[0], additive, 0.2);
  EXPECT_NEAR(additiveF[0], additive * 1.8 + 32, 0.36);
  EXPECT_NEAR(exactC[0], 500.0, 0.2);
  EXPECT_NEAR(exactF[0], 932.0, 0.36);
  EXPECT_NEAR(additiveC[1], 1.234567, 2 * count10V);
  EXPECT_NEAR(outputVolts, 5.0, 1 / 3276.8);
  EXPECT_NEAR(additiveC[2], 5.0, 2 * count10V + 1 / 3276.8);
}

// What a host wrote into a file-backed EEPROM is there after the simulator restarts.
TEST(Analog7741File, EepromFileSurvivesARestart) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("q7700-eeprom-" + std::to_string(getpid()) + ".bin")).string();
  std::filesystem::remove(path);
  q77test::RackOptions options;
  options.modules = {{analog(0, 0x0200, {{"eeprom_file", path}})}};
  {
    q77test::SimulatedRack rack(options);
    ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
    ASSERT_EQ(Q77_7741_WriteEeprom(0, 0, 1000, 150, 0xA5, 1), 0);
  }
  {
    q77test::SimulatedRack rack(options);
    ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
    std::uint8_t back = 0;
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    ASSERT_NE(t, nullptr);
    Q77_Sched7741_ReadEeprom(t, 0, 150, &back);
    ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
    EXPECT_EQ(back, 0xA5);
  }
  std::filesystem::remove(path);
}

}  // namespace
