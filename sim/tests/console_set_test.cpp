// `set PORT KEY VALUE` for every setting key sim/README documents: the value
// is the rest of the line or one quoted word, and it changes the module just
// as MainModule::configure does with the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

constexpr int kAnalog = 0, kDigital = 1, kStrain = 4, kCounter4 = 5, kCounter1 = 6, kRelays = 7;

std::vector<ModuleConfig> everyModel() {
  std::vector<ModuleConfig> modules;
  for (const auto& [port, model] : std::vector<std::pair<int, int>>{
           {kAnalog, 7741}, {kDigital, 7723}, {kStrain, 7746}, {kCounter4, 7762}, {kCounter1, 7768}, {kRelays, 7785}})
    modules.push_back({.port = port, .model = model, .firmware = 0x0300, .settings = {}});
  return modules;
}

struct SetCase {
  int port;
  std::string key;
  std::string typed;   // what follows the key on the console line
  std::string value;   // the value it stands for
  std::string probe;   // a reading that shows the setting ("inputs": the digital inputs); empty: none
  std::string expect;  // that reading afterwards; empty: whatever configure() gives
};

std::string probe(MainModule& mm, const SetCase& c) {
  if (c.probe.empty()) return {};
  if (c.probe == "inputs") {
    std::string text;
    for (const std::uint8_t b : mm.inputs(c.port)) text += std::to_string(b) + " ";
    return text;
  }
  return mm.reading(c.port, c.probe);
}

// The listing of an MM without its address, to compare two rigs.
std::string listing(MainModule& mm) {
  std::string text = mm.describe();
  for (std::size_t at; (at = text.find(mm.address())) != std::string::npos;) text.erase(at, mm.address().size());
  return text;
}

TEST(ConsoleSet, EveryDocumentedKeyTakesItsValueAsConfigureDoes) {
  const std::string eeprom =
      (std::filesystem::temp_directory_path() / ("q7700sim console eeprom " + std::to_string(getpid()))).string();
  std::filesystem::remove(eeprom);
  const std::vector<SetCase> cases = {
      // 7741: sources with spaces, typed bare or quoted.
      {kAnalog, "ain0", "tc K 520.0", "tc K 520.0", "ain0", ""},
      {kAnalog, "ain1", "\"tc J  150\"", "tc J  150", "ain1", ""},
      {kAnalog, "ain3", "volts 1.234567", "volts 1.234567", "ain3", ""},
      {kAnalog, "ain5", "aout0", "aout0", "ain5", ""},
      {kAnalog, "board_temp", "30.5", "30.5", "board_temp", "30.500000"},
      {kAnalog, "noise", "0", "0", "", ""},
      {kAnalog, "seed", "7", "7", "", ""},
      {kAnalog, "eeprom", "erased", "erased", "", ""},
      // Digital and relay modules: the forced input bytes.
      {kDigital, "inputs", "0x0F 0x00 0x01 0x00 0x00 0x80", "0x0F 0x00 0x01 0x00 0x00 0x80", "inputs",
       "15 0 1 0 0 128 "},
      {kRelays, "inputs", "0xA5", "0xA5", "inputs", "165 "},
      // 7746: every key, a file name with spaces among them.
      {kStrain, "ch0_load", "50", "50", "ch0_load", "50"},
      {kStrain, "ch1_bridge", "1.5", "1.5", "ch1_bridge", "1.5"},
      {kStrain, "ch0_sensitivity", "3", "3", "ch0_sensitivity", "3"},
      {kStrain, "ch0_rated_load", "200", "200", "ch0_rated_load", "200"},
      {kStrain, "ch2_zero_offset", "0.25", "0.25", "ch2_zero_offset", "0.25"},
      {kStrain, "ch3_mode", "0xA0500000", "0xA0500000", "ch3_mode", "0xA0500000"},
      {kStrain, "ch1_stalled", "on", "on", "ch1_stalled", "on"},
      {kStrain, "noise_uv", "0.5", "0.5", "noise_uv", "0.5"},
      {kStrain, "seed", "9", "9", "seed", "9"},
      {kStrain, "excitation", "0xFF", "0xFF", "excitation", "0xFF"},
      {kStrain, "eeprom_17", "0x42", "0x42", "eeprom_17", "0x42"},
      {kStrain, "eeprom_file", eeprom, eeprom, "eeprom_file", eeprom},
      // Counters: the 7762's keys carry the channel, the 7768's do not.
      {kCounter4, "ch2_source", "shaft", "shaft", "", ""},
      {kCounter4, "ch2_rpm", "1200", "1200", "", ""},
      {kCounter4, "ch2_lines", "500", "500", "", ""},
      {kCounter4, "ch2_direction", "reverse", "reverse", "", ""},
      {kCounter4, "ch3_source", "signal", "signal", "", ""},
      {kCounter4, "ch3_frequency", "1000", "1000", "", ""},
      {kCounter4, "ch3_duty", "25", "25", "", ""},
      {kCounter1, "source", "shaft", "shaft", "", ""},
      {kCounter1, "rpm", "1500", "1500", "", ""},
      {kCounter1, "lines", "250", "250", "", ""},
      {kCounter1, "direction", "forward", "forward", "", ""},
  };
  SimRig typed(everyModel(), 0);
  SimRig configured(everyModel(), 1);
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.key + " " + c.typed);
    EXPECT_EQ(typed.sim->command("set " + std::to_string(c.port) + " " + c.key + " " + c.typed),
              "MM " + typed.address + " port " + std::to_string(c.port) + " " + c.key + " = " + c.value + "\n");
    // The twin gets the eeprom file under another name, so the two do not share it.
    configured.mm().configure(c.port, c.key, c.key == "eeprom_file" ? c.value + " twin" : c.value);
    const std::string shown = probe(typed.mm(), c);
    if (!c.expect.empty()) {
      EXPECT_EQ(shown, c.expect);
    }
    if (c.key != "eeprom_file") {
      EXPECT_EQ(shown, probe(configured.mm(), c));
    }
  }
  std::string typedListing = listing(typed.mm());
  std::string twinListing = listing(configured.mm());
  for (std::size_t at; (at = twinListing.find(eeprom + " twin")) != std::string::npos;)
    twinListing.replace(at, eeprom.size() + 5, eeprom);
  EXPECT_EQ(typedListing, twinListing);
  EXPECT_NE(typedListing.find("shaft 1200 rpm, 500 lines, reverse"), std::string::npos) << typedListing;
  EXPECT_NE(typedListing.find("signal 1000 Hz, duty 25 %"), std::string::npos) << typedListing;
  EXPECT_NE(typedListing.find("shaft 1500 rpm, 250 lines, forward"), std::string::npos) << typedListing;
  // The thermocouple setting took: K at 520 °C is not the input's 0 V.
  EXPECT_NE(typed.mm().reading(kAnalog, "ain0"), typed.mm().reading(kAnalog, "ain2"));
  std::filesystem::remove(eeprom);
  std::filesystem::remove(eeprom + " twin");
}

TEST(ConsoleSet, AQuoteLeftOpenOrAMissingValueIsAnErrorThatChangesNothing) {
  SimRig rig(everyModel(), 2);
  const std::string before = rig.mm().reading(kAnalog, "ain0");
  EXPECT_EQ(rig.sim->command("set 0 ain0 \"tc K 520.0"), "error: a quote is not closed\n");
  EXPECT_EQ(rig.sim->command("set 0 ain0"), "error: usage: set PORT KEY VALUE\n");
  EXPECT_EQ(rig.sim->command("set 0 ain0 tc Q 520"),
            rig.sim->command("set 0 ain0 \"tc Q 520\""));  // the same error either way
  EXPECT_EQ(rig.mm().reading(kAnalog, "ain0"), before);
  // Quotes hold escapes for a quote and a backslash; the COM text takes them too.
  rig.client.send(rig.address, 10001, {0x04});  // the host opens COM1
  ASSERT_TRUE(rig.client.receive().has_value());
  rig.sim->command("com 1 receive \"a  \\\"b\\\"\"");
  EXPECT_EQ(rig.mm().com(1).state().rxCount, 6u);  // a, two spaces, "b"
}

}  // namespace
}  // namespace q7700sim::testing
