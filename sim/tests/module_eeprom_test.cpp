// The modules' EEPROM: the two commands and a file that outlives the simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <string>
#include <vector>

#include "module_eeprom.h"

namespace q7700sim {
namespace {

std::string scratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

TEST(ModuleEeprom, ReadAnswersOneByteAndWriteAnswersNothing) {
  ModuleEeprom e(ModuleEeprom::erased());
  Bytes out;
  ASSERT_TRUE(e.execute(ModuleEeprom::kWrite, Bytes{0x26, 0x5A}, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(e.execute(ModuleEeprom::kRead, Bytes{0x26}, out));
  ASSERT_TRUE(e.execute(ModuleEeprom::kRead, Bytes{0xFF}, out));
  // Both reads append to out: 0x5A from the written address, then 0xFF from one still erased.
  EXPECT_EQ(out, (Bytes{0x5A, 0xFF}));
  EXPECT_FALSE(e.execute(0x0C, Bytes{}, out));
  // No data bytes, yet still answered, unlike an opcode the EEPROM does not know, which has no
  // shape at all.
  EXPECT_EQ(ModuleEeprom::shape(0x0E)->responseBytes, 0);
  EXPECT_TRUE(ModuleEeprom::shape(0x0E)->answered);
  EXPECT_FALSE(ModuleEeprom::shape(0x0F).has_value());
}

TEST(ModuleEeprom, AFileKeepsWhatWasWrittenAndABadFileIsRefused) {
  const std::string path = scratchFile("q7700sim-eeprom");
  std::remove(path.c_str());
  {
    ModuleEeprom first(ModuleEeprom::erased());
    first.persistTo(path);  // created with the present content
    EXPECT_EQ(first.write(84, 0x12), std::nullopt);
  }
  ModuleEeprom second(ModuleEeprom::Image{});
  second.persistTo(path);
  EXPECT_EQ(second.at(84), 0x12);
  EXPECT_EQ(second.at(0), 0xFF);

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  ModuleEeprom third(ModuleEeprom::erased());
  EXPECT_THROW(third.persistTo(path), std::invalid_argument);
  std::remove(path.c_str());
}

// What the serving thread logged through the sink.
std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}

struct LogCapture {
  LogCapture() {
    logged().clear();
    setEepromLogSink([](const std::string& line) { logged().push_back(line); });
  }
  ~LogCapture() { setEepromLogSink(nullptr); }
};

// The file turns into a folder while the module serves: the write is
// answered as ever, does not take (as on a failing part), and is logged; the
// file is left whole for the next write once it can be saved again.
TEST(ModuleEeprom, AWriteThatCannotBeSavedIsLoggedAndDoesNotTake) {
  const LogCapture capture;
  const std::string path = scratchFile("q7700sim-eeprom-gone");
  std::filesystem::remove_all(path);
  ModuleEeprom e(ModuleEeprom::erased());
  e.persistTo(path);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);

  Bytes out;
  ASSERT_TRUE(e.execute(ModuleEeprom::kWrite, Bytes{0x05, 0x12}, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(e.at(0x05), 0xFF);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0], "q7700-sim: EEPROM byte 0x05 not written (it keeps 0xFF): cannot save the file '" + path +
                             "': is a directory, not a file");
  const std::optional<std::string> direct = e.write(0x06, 0x34);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(e.at(0x06), 0xFF);

  // Saved again once the path is a file: the whole image is written.
  std::filesystem::remove(path);
  EXPECT_EQ(e.write(0x07, 0x56), std::nullopt);
  ModuleEeprom reread(ModuleEeprom::Image{});
  reread.persistTo(path);
  EXPECT_EQ(reread.at(0x07), 0x56);
  EXPECT_EQ(reread.at(0x05), 0xFF);
  EXPECT_EQ(std::filesystem::file_size(path), ModuleEeprom::kSize);
  std::filesystem::remove(path);
}

// A file that was the right size when it was taken is written in place and
// never cut short, so a failed save cannot leave a file the next run refuses.
TEST(ModuleEeprom, ASaveWritesInPlaceAndKeepsTheSize) {
  const std::string path = scratchFile("q7700sim-eeprom-inplace");
  std::remove(path.c_str());
  ModuleEeprom e(ModuleEeprom::erased());
  e.persistTo(path);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(e.write(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a)), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(path), ModuleEeprom::kSize);
  ModuleEeprom::Image image = ModuleEeprom::erased();
  image[200] = 0x77;
  EXPECT_EQ(e.replace(image), std::nullopt);
  ModuleEeprom reread(ModuleEeprom::Image{});
  reread.persistTo(path);
  EXPECT_EQ(reread.bytes(), image);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace q7700sim
