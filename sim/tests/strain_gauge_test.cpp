// The 7746 strain-gauge module: conversion rates from the mode word on the
// simulator's clock, the wrapping conversion counters, the bridge physics
// (load cell, excitation, range bits), seeded noise, and the EEPROM that
// outlives resets and, when the rack says so, the simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::uint8_t kPort = 4;

struct Values {
  std::array<std::uint32_t, 4> words{};
  std::array<std::uint8_t, 4> counters{};
};

// Runs commands in one frame for the 7746 of rig; the answer's data after the
// status byte, whose communication-error bit must be clear.
Bytes run(SimRig& rig, const Bytes& commands) { return rig.run(kPort, commands, 0x00, 0x40); }

void setMode(SimRig& rig, std::uint8_t channel, std::uint32_t mode) {
  EXPECT_EQ(run(rig, {0x00, channel, static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(mode >> 8),
                      static_cast<std::uint8_t>(mode >> 16), static_cast<std::uint8_t>(mode >> 24)}),
            Bytes{});
}

Values read(SimRig& rig) {
  const Bytes data = run(rig, {0x01});
  Values v;
  if (data.size() != 20) {
    ADD_FAILURE() << "read-values answered " << data.size() << " bytes";
    return v;
  }
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) v.words[c] |= static_cast<std::uint32_t>(data[4 * c + i]) << (8 * i);
    v.counters[c] = data[16 + c];
  }
  return v;
}

// The input in millivolts that a word in range stands for (+-25 mV full scale).
double millivolts(std::uint32_t word) { return static_cast<std::int32_t>(word << 3) / 2147483647.0 * 25.0; }

ModuleConfig strainGauge(std::map<std::string, std::string> settings) {
  return {.port = kPort, .model = 7746, .firmware = 0x0100, .settings = std::move(settings)};
}

class StrainGauge : public ::testing::Test {
 protected:
  Bytes run(Bytes commands) { return testing::run(rig, std::move(commands)); }
  void setMode(std::uint8_t channel, std::uint32_t mode) { testing::setMode(rig, channel, mode); }
  Values read() { return testing::read(rig); }
  void set(const std::string& key, const std::string& value) { rig.mm().configure(kPort, key, value); }
  std::string get(const std::string& name) { return rig.mm().reading(kPort, name); }

  SimRig rig{{strainGauge({{"noise_uv", "0"}})}};
};

TEST_F(StrainGauge, EachChannelConvertsAtTheRateOfItsModeWord) {
  const struct {
    std::uint32_t mode;
    double hz;
  } rates[] = {{0xA0180000, 3520}, {0xA0280000, 1760}, {0xA0580000, 220}, {0xA0980000, 13.75},
               {0xA0F80000, 6.875}, {0xA0A00000, 6.875}, {0xA0080000, 0}};
  for (const auto& r : rates) {
    setMode(1, r.mode);
    EXPECT_DOUBLE_EQ(std::stod(get("ch1_rate")), r.hz) << std::hex << r.mode;
    // One second holds exactly `hz` conversions (the counter keeps the low byte).
    rig.time->advance(milliseconds(1000));
    EXPECT_EQ(read().counters[1], static_cast<std::uint8_t>(static_cast<std::uint64_t>(r.hz)))
        << std::hex << r.mode;
  }
}

TEST_F(StrainGauge, TheCounterMovesOnlyWhenAConversionEndsAndWrapsAt256) {
  setMode(0, 0xA0F80000);  // 6.875 Hz: a conversion every 145.45 ms
  const struct {
    microseconds at;
    std::uint8_t counter;
  } steps[] = {{microseconds(0), 0},       {microseconds(145454), 0}, {microseconds(145455), 1},
               {microseconds(290909), 1},  {microseconds(290910), 2}, {microseconds(37236364), 0},
               {microseconds(37381819), 1}};
  microseconds now{0};
  for (const auto& s : steps) {
    rig.time->advance(s.at - now);
    now = s.at;
    EXPECT_EQ(read().counters[0], s.counter) << "at " << s.at.count() << " us";
  }
  // The other channels kept their own count, from their power-on mode at time 0.
  EXPECT_EQ(read().counters[3], 1);  // 257 conversions of channel 3
  // A new mode starts its channel's count again.
  setMode(0, 0xA0180000);
  EXPECT_EQ(read().counters[0], 0);
}

TEST_F(StrainGauge, TheBridgeVoltageFollowsLoadSensitivityAndExcitation) {
  set("ch2_sensitivity", "2");
  set("ch2_rated_load", "50");
  set("ch2_zero_offset", "0.1");
  const struct {
    const char* load;
    std::uint8_t excitation;  // 2 bits per channel, channel 2 in bits 4 and 5
    double millivolts;
  } rows[] = {
      {"0", 0xAA, 0.3},     // 0.1 mV/V zero offset at 3 V
      {"50", 0xAA, 6.3},    // 2.1 mV/V at 3 V
      {"50", 0x9A, 4.2},    // 2 V
      {"50", 0xBA, 10.5},   // 5 V
      {"50", 0x8A, 2.625},  // 1.25 V
      {"-25", 0xBA, -4.5},  // a pull gives a negative output
  };
  for (const auto& r : rows) {
    set("ch2_load", r.load);
    EXPECT_EQ(run({0x02, r.excitation}), Bytes{});
    rig.time->advance(milliseconds(200));
    EXPECT_NEAR(millivolts(read().words[2]), r.millivolts, 1e-6) << "load " << r.load << ", excitation "
                                                                 << int(r.excitation);
    EXPECT_NEAR(std::stod(get("ch2_input_mv")), r.millivolts, 1e-9);
  }
  // The bridge output may be given directly; the load follows from the cell.
  set("ch2_bridge", "1.1");
  EXPECT_DOUBLE_EQ(std::stod(get("ch2_load")), 25.0);
  EXPECT_NEAR(millivolts(read().words[2]), 5.5, 1e-6);
}

TEST_F(StrainGauge, InputsBeyondTheRangeSetOrClearBothRangeBits) {
  const struct {
    const char* mvPerV;  // at the power-on excitation of 3 V; +-25 mV is the range
    std::uint32_t word;
  } rows[] = {{"0", 0x20000000},         {"4.2", 0x2810624E},
              {"-4.2", 0x17EF9DB2},      {"8.3333333", 0x2FFFFFFF},
              {"-8.333333333333334", 0x10000000},  // exactly -25 mV: the fraction -1
              {"8.334", 0x30000000},     {"-8.3333334", 0x00000000}};
  for (const auto& r : rows) {
    set("ch0_bridge", r.mvPerV);
    rig.time->advance(milliseconds(200));
    EXPECT_EQ(read().words[0], r.word) << r.mvPerV << " mV/V";
  }
}

TEST(StrainGaugeNoise, IsSeededAndOfTheConfiguredSize) {
  // The same seed repeats a run conversion for conversion; another seed does not.
  const auto firstWords = [](const char* seed, int addressIndex) {
    SimRig rig({strainGauge({{"noise_uv", "2"}, {"seed", seed}})}, addressIndex);
    setMode(rig, 0, 0xA0180000);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 5; ++i) {
      rig.time->advance(milliseconds(1));
      words.push_back(read(rig).words[0]);
    }
    return words;
  };
  const std::vector<std::uint32_t> first = firstWords("7", 1);
  EXPECT_EQ(firstWords("7", 2), first);
  EXPECT_NE(firstWords("8", 3), first);

  SimRig rig({strainGauge({{"noise_uv", "2"}})}, 4);
  setMode(rig, 0, 0xA0180000);
  rig.time->advance(milliseconds(1));
  // A conversion reads the same until the next one ends.
  const std::uint32_t held = read(rig).words[0];
  EXPECT_EQ(read(rig).words[0], held);

  // Spread of 400 conversions around 0 mV: 2 uV RMS (seeded, so the figures are fixed).
  double sum = 0, squares = 0;
  for (int i = 0; i < 400; ++i) {
    rig.time->advance(microseconds(300));
    const double uv = millivolts(read(rig).words[0]) * 1000.0;
    sum += uv;
    squares += uv * uv;
  }
  const double mean = sum / 400, rms = std::sqrt(squares / 400 - mean * mean);
  EXPECT_NEAR(mean, 0.0, 0.4);
  EXPECT_NEAR(rms, 2.0, 0.3);
}

TEST_F(StrainGauge, AResetRestoresThePowerOnModeAndExcitationButKeepsTheEeprom) {
  set("ch3_mode", "0xA0180000");  // the channel's power-on mode
  setMode(3, 0xA0080000);          // stopped
  EXPECT_EQ(run({0x02, 0xFF}), Bytes{});
  EXPECT_EQ(run({0x0E, 50, 0x5A, 0x0D, 50, 0x0D, 51}), (Bytes{0x5A, 0xFF}));  // erased: 0xFF

  EXPECT_EQ(rig.ask({kPort, 0x03, 0xF1}), Bytes{});
  EXPECT_EQ(get("excitation"), "0xAA");
  EXPECT_EQ(get("ch3_mode"), "0xA0180000");
  // Counting starts again with the first command after the reset.
  EXPECT_EQ(read().counters[3], 0);
  rig.time->advance(milliseconds(10));
  EXPECT_EQ(read().counters[3], 35);
  EXPECT_EQ(run({0x0D, 50}), Bytes{0x5A});
  EXPECT_EQ(get("eeprom_50"), "0x5A");
}

TEST_F(StrainGauge, AStalledChannelKeepsItsCounterUntilItRunsAgain) {
  setMode(1, 0xA0180000);
  rig.time->advance(milliseconds(2));  // 7 conversions
  set("ch1_stalled", "on");
  rig.time->advance(milliseconds(50));
  EXPECT_EQ(read().counters[1], 7);
  set("ch1_stalled", "off");
  rig.time->advance(milliseconds(1));
  EXPECT_EQ(read().counters[1], 10);
}

TEST_F(StrainGauge, BadSettingsAreRefusedAndChangeNothing) {
  const struct {
    const char* key;
    const char* value;
  } bad[] = {{"ch4_load", "1"},        {"ch0_colour", "red"},    {"ch0_load", "heavy"},
             {"ch0_load", "nan"},      {"ch0_rated_load", "0"},  {"ch0_sensitivity", "-2"},
             {"ch0_mode", "0x1FFFFFFFF"}, {"ch0_stalled", "maybe"}, {"noise_uv", "-1"},
             {"eeprom_256", "1"},      {"eeprom_3", "0x100"},    {"excitation", "256"},
             {"load", "1"}};
  for (const auto& b : bad) EXPECT_THROW(set(b.key, b.value), std::invalid_argument) << b.key << " = " << b.value;
  EXPECT_EQ(get("ch0_load"), "0");
  EXPECT_EQ(get("ch0_rated_load"), "100");
  EXPECT_EQ(get("eeprom_3"), "0xFF");
  EXPECT_THROW(get("ch0_colour"), std::invalid_argument);
}

std::string scratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

TEST(StrainGaugeRack, ALoadCellFromTheRackFileAndAnEepromThatOutlivesTheSimulator) {
  const std::string file = scratchFile("q7700sim-7746-eeprom");
  std::remove(file.c_str());
  const std::string rackText = "[[mm]]\naddress = \"" + loopbackAddress(5) +
                               "\"\n[[mm.module]]\nport = 4\nmodel = 7746\n"
                               "settings = { ch0_sensitivity = 3.0, ch0_rated_load = 20, ch0_load = 10, "
                               "noise_uv = 0, eeprom_file = \"" +
                               file + "\" }\n";
  {
    Simulator sim(parseRack(rackText, "strain.toml"), std::make_shared<ManualTime>());
    MainModule& mm = sim.mm(loopbackAddress(5));
    EXPECT_DOUBLE_EQ(std::stod(mm.reading(4, "ch0_input_mv")), 4.5);  // 1.5 mV/V at 3 V
    UdpClient client;
    EXPECT_EQ(client.exchange(loopbackAddress(5), {4, 0x05, 0x0E, 17, 0x42}), (Bytes{4, 0x03, 0x80}));
  }
  Simulator again(parseRack(rackText, "strain.toml"), std::make_shared<ManualTime>());
  EXPECT_EQ(again.mm(loopbackAddress(5)).reading(4, "eeprom_17"), "0x42");
  EXPECT_EQ(again.mm(loopbackAddress(5)).reading(4, "eeprom_16"), "0xFF");
  std::remove(file.c_str());

  try {
    (void)parseRack("[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 4\nmodel = 7746\n"
                    "settings = { ch0_rated_load = -1 }",
                    "strain.toml");
    ADD_FAILURE() << "a negative rated load was taken";
  } catch (const RackError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("strain.toml:6: ", 0), 0u) << e.what();
  }
}

}  // namespace
// The EEPROM file becomes a folder while the simulator serves: the write
// datagram is answered as ever, the byte keeps its value (the failure goes
// to standard error), and the simulator goes on serving.
TEST(StrainGaugeRack, AnEepromWriteThatCannotBeSavedKeepsTheSimulatorServing) {
  const std::string file = scratchFile("q7700sim-7746-eeprom-lost");
  std::filesystem::remove_all(file);
  SimRig rig({strainGauge({{"eeprom_file", file}})}, 6);
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(rig.ask({0x04, 0x05, 0x0E, 0x05, 0x12}), (Bytes{0x04, 0x03, 0x00}));
  EXPECT_EQ(rig.ask({0x04, 0x04, 0x0D, 0x05}), (Bytes{0x04, 0x04, 0x00, 0xFF}));
  EXPECT_EQ(rig.mm().reading(4, "eeprom_5"), "0xFF");
  // The console's write of a byte says why it failed.
  EXPECT_NE(rig.sim->command("set 4 eeprom_5 0x12").find("error: EEPROM byte 0x05 not written"), std::string::npos);
  std::filesystem::remove_all(file);
}

}  // namespace q7700sim::testing
