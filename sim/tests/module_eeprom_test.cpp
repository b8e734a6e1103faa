// The modules' EEPROM: the two commands and a file that outlives the simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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
  // A leftover file would be loaded instead of created.
  std::remove(path.c_str());
  {
    ModuleEeprom first(ModuleEeprom::erased());
    first.persistTo(path);  // created with the present content
    first.write(84, 0x12);
  }
  // Starts from an Image other than the erased one, so the 0xFF at 0 below can only come from the
  // file.
  ModuleEeprom second(ModuleEeprom::Image{});
  second.persistTo(path);
  EXPECT_EQ(second.at(84), 0x12);
  EXPECT_EQ(second.at(0), 0xFF);

  // The temporary stream closes at the end of this statement, so the five bytes are in the file
  // before persistTo reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  ModuleEeprom third(ModuleEeprom::erased());
  EXPECT_THROW(third.persistTo(path), std::invalid_argument);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace q7700sim
