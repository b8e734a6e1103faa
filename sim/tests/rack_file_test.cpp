// Rack files: what a good one yields, and "FILE:LINE: what is wrong" for bad ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "q7700sim/simulator.h"
#include "q7700sim/test_names.h"

namespace q7700sim {
namespace {

using testing::CaseName;

TEST(RackFile, AFullRackIsReadIntoItsConfiguration) {
  const RackConfig rack = parseRack(R"(
seed = 42
[[mm]]
address = "127.0.0.9"
firmware = "2.07"
interlocks = 0x13
reset_ms = 0
[[mm.module]]
port = 3
model = 7785
firmware = 0x0110
settings = { inputs = "0x5A" }
[[mm.module]]
port = 15
model = 99
settings = { note = 7, label = "spare" }
[[mm]]
address = "127.0.0.10"
)",
                                    "full.toml");
  EXPECT_EQ(rack.seed, 42u);
  ASSERT_EQ(rack.mms.size(), 2u);
  const MmConfig& a = rack.mms[0];
  EXPECT_EQ(a.address, "127.0.0.9");
  EXPECT_EQ(a.firmware, 0x0207);
  EXPECT_EQ(a.interlocks, 0x13);
  EXPECT_EQ(a.resetTime.count(), 0);
  ASSERT_EQ(a.modules.size(), 2u);
  EXPECT_EQ(a.modules[0].port, 3);
  EXPECT_EQ(a.modules[0].model, 7785);
  EXPECT_EQ(a.modules[0].firmware, 0x0110);
  EXPECT_EQ(a.modules[0].settings.at("inputs"), "0x5A");
  EXPECT_EQ(a.modules[1].firmware, 0x0100);  // defaults
  // A model without settings of its own keeps any, as text.
  EXPECT_EQ(a.modules[1].settings.at("note"), "7");
  EXPECT_EQ(a.modules[1].settings.at("label"), "spare");
  EXPECT_EQ(rack.mms[1].firmware, 0x0105);
  EXPECT_EQ(rack.mms[1].resetTime.count(), 250);
  EXPECT_TRUE(rack.mms[1].modules.empty());
}

struct BadRack {
  friend void PrintTo(const BadRack& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* text;
  const char* expected;  // the start of what() after "bad.toml:"
};

class RackFileErrors : public ::testing::TestWithParam<BadRack> {};

TEST_P(RackFileErrors, NameTheLineAndWhatIsWrong) {
  try {
    (void)parseRack(GetParam().text, "bad.toml");
    FAIL() << "accepted";
  } catch (const RackError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(std::string("bad.toml:") + GetParam().expected, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RackFileErrors,
    ::testing::Values(
        BadRack{"toml syntax", "[[mm]]\naddress = \"127.0.0.2\n", "2: "},
        BadRack{"no mm", "seed = 1\n", "1: the rack needs at least one [[mm]]"},
        BadRack{"mm without address", "[[mm]]\nfirmware = \"1.05\"\n", "1: an MM needs 'address'"},
        BadRack{"address not ipv4", "[[mm]]\naddress = \"127.0.0.300\"\n", "2: address must be a dotted IPv4"},
        BadRack{"misspelt mm key", "[[mm]]\naddress = \"127.0.0.2\"\nfirmwre = \"1.05\"\n",
                "3: unknown key 'firmwre' in an MM"},
        BadRack{"firmware without two minor digits", "[[mm]]\naddress = \"127.0.0.2\"\nfirmware = \"1.5\"\n",
                "3: firmware must be"},
        BadRack{"interlocks too high", "[[mm]]\naddress = \"127.0.0.2\"\ninterlocks = 32\n",
                "3: interlocks must be 0..31, not 32"},
        BadRack{"reset ms not a number", "[[mm]]\naddress = \"127.0.0.2\"\nreset_ms = \"fast\"\n",
                "3: reset_ms must be an integer"},
        BadRack{"address twice", "[[mm]]\naddress = \"127.0.0.2\"\n[[mm]]\naddress = \"127.0.0.2\"\n",
                "3: MM address 127.0.0.2 is given twice"},
        BadRack{"module without port", "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nmodel = 7723\n",
                "3: a module needs 'port'"},
        BadRack{"port too high", "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 16\nmodel = 7723\n",
                "4: port must be 0..15, not 16"},
        BadRack{"model zero", "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 1\nmodel = 0\n",
                "5: model must be 1..32767"},
        BadRack{"port twice",
                "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 1\nmodel = 99\n[[mm.module]]\nport = 1\n"
                "model = 98\n",
                "6: port 1 is given twice in MM 127.0.0.2"},
        BadRack{"settings not a table",
                "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 1\nmodel = 99\nsettings = [1]\n",
                "6: settings must be a table"},
        BadRack{"misspelt rack key", "mms = 1\n", "1: unknown key 'mms' in the rack"}),
    CaseName());

// A rack file that cannot be used as one is refused with the reason, never
// read without end (a device) or taken for an empty rack (a folder).
TEST(RackFile, APathThatIsNoReadableRackFileIsNamedWithTheReason) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const struct {
    std::string path;
    std::string what;
  } cases[] = {
      {"/nonexistent/rack.toml", "/nonexistent/rack.toml:0: cannot read the rack file: No such file or directory"},
      {folder, folder + ":0: cannot read the rack file: is a directory, not a file"},
      {"/dev/zero", "/dev/zero:0: cannot read the rack file: is a device, pipe or socket, not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      (void)loadRackFile(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const RackError& e) {
      EXPECT_EQ(e.what(), c.what);
    }
  }
}

TEST(RackFile, ARackFileLargerThanAMegabyteIsRefused) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("q7700sim-huge-rack-" + std::to_string(getpid()))).string();
  {
    std::ofstream out(path);
    out << "seed = 1\n";
    out << std::string(1 << 20, '#') << "\n";
  }
  try {
    (void)loadRackFile(path);
    ADD_FAILURE() << "a rack file of more than 1 MiB was read";
  } catch (const RackError& e) {
    EXPECT_EQ(e.what(), path + ":0: cannot read the rack file: is larger than 1048576 bytes");
  }
  std::remove(path.c_str());
}

// An EEPROM file the module cannot keep is the rack's error, at the line of
// the module's settings, for both models that have an EEPROM.
TEST(RackFile, AnEepromFileThatCannotBeKeptIsAnErrorAtItsLine) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string shortFile =
      (std::filesystem::temp_directory_path() / ("q7700sim-short-eeprom-" + std::to_string(getpid()))).string();
  std::ofstream(shortFile) << "short";
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {folder, "is a directory, not a file"},
      {"/dev/zero", "is a device, pipe or socket, not a regular file"},
      {shortFile, "holds 5 bytes, not 256"},
      {"/nonexistent/eeprom.bin", "cannot be created: No such file or directory"},
  };
  for (const int model : {7741, 7746}) {
    for (const auto& c : cases) {
      const std::string text = "[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 4\nmodel = " +
                               std::to_string(model) + "\nsettings = { eeprom_file = \"" + c.file + "\" }\n";
      try {
        (void)parseRack(text, "eeprom.toml");
        ADD_FAILURE() << model << " took " << c.file;
      } catch (const RackError& e) {
        EXPECT_EQ(e.what(), "eeprom.toml:6: EEPROM file '" + c.file + "' " + c.reason) << model;
      }
    }
  }
  std::remove(shortFile.c_str());
}

TEST(RackFile, TheDefaultRackServesOneMmWithEveryModel) {
  const RackConfig rack = loadRackFile(Q7700SIM_DEFAULT_RACK);
  ASSERT_EQ(rack.mms.size(), 1u);
  EXPECT_EQ(rack.mms[0].address, "127.0.0.2");
  std::vector<int> models;
  for (const ModuleConfig& m : rack.mms[0].modules) models.push_back(m.model);
  EXPECT_EQ(models, (std::vector<int>{7741, 7723, 7727, 7729, 7746, 7762, 7768, 7785}));
}

}  // namespace
}  // namespace q7700sim
