// The rack-file reader against arbitrary text, parsed directly and read back
// from a file: each either refuses the text with a RackError (nothing else
// may escape, whatever the settings name as an EEPROM file: a folder, a
// device, a file of another size) or gives a rack whose every MM has a
// dotted address and whose modules sit at distinct ports 0..15.
#include <unistd.h>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "q7700sim/simulator.h"
#include "udp_socket.h"

namespace {

// The run works in a folder of its own, removed at its end, so that EEPROM
// files a rack names by a relative path land there; it holds short.bin, an
// EEPROM file of the wrong size.
struct WorkFolder {
  WorkFolder() {
    char name[] = "/tmp/q7700-fuzz-rack-XXXXXX";
    const char* made = ::mkdtemp(name);
    FUZZ_CHECK(made != nullptr);
    path = made;
    FUZZ_CHECK(::chdir(made) == 0);
    std::FILE* small = std::fopen("short.bin", "wb");
    FUZZ_CHECK(small != nullptr && std::fputs("short", small) >= 0 && std::fclose(small) == 0);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& workFolder() {
  static const WorkFolder folder;
  return folder.path;
}

void checkRack(const q7700sim::RackConfig& rack) {
  for (const q7700sim::MmConfig& mm : rack.mms) {
    FUZZ_CHECK(q7700sim::parseIpv4(mm.address).has_value());
    std::bitset<16> taken;
    for (const q7700sim::ModuleConfig& module : mm.modules) {
      FUZZ_CHECK(module.port >= 0 && module.port < 16 && !taken.test(static_cast<std::size_t>(module.port)));
      taken.set(static_cast<std::size_t>(module.port));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = workFolder() + "/input.toml";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    checkRack(q7700sim::parseRack(text, "fuzz.toml"));
  } catch (const q7700sim::RackError&) {
  }
  // The same text from a file. (The verdicts may differ: the first parse
  // creates the EEPROM files the rack names, which the second then reads.)
  std::FILE* out = std::fopen(file.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  const bool written = std::fwrite(data, 1, size, out) == size;
  FUZZ_CHECK(std::fclose(out) == 0 && written);
  try {
    checkRack(q7700sim::loadRackFile(file));
  } catch (const q7700sim::RackError&) {
  }
  std::remove(file.c_str());
  return 0;
}
