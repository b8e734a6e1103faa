// The simulated MM's frame parser against a run of datagrams from the fuzzer,
// with model time moving between them (so resets end, PWM patterns move and
// counters driven at X sit idle for up to half a minute): every answer splits
// exactly into response frames of 3..254 bytes and carries the first command
// byte's sequence bits, or is empty. The 7746's EEPROM file turns into a
// folder after start, so every EEPROM write fails to be saved.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "input_reader.h"
#include "mm_device.h"
#include "module_eeprom.h"
#include "response_frames.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMostDatagrams = 32;
constexpr std::size_t kLongestDatagram = 1100;  // past the MM's 1024, to reach that check
constexpr std::uint8_t kSequenceBits = 0x70;

// The 7746's EEPROM file, in a folder of the run's own, removed at its end.
struct EepromFolder {
  EepromFolder() {
    char name[] = "/tmp/q7700-fuzz-frames-XXXXXX";
    const char* made = ::mkdtemp(name);
    FUZZ_CHECK(made != nullptr);
    folder = made;
    file = folder + "/eeprom.bin";
  }
  ~EepromFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder, file;
};

const std::string& eepromFile() {
  static const EepromFolder place;
  return place.file;
}

q7700sim::MmConfig rack() {
  q7700sim::MmConfig config;
  config.address = "127.0.0.1";
  config.resetTime = 20ms;
  // One module of every model number the library knows, and one it does not.
  const std::pair<int, int> plugged[] = {{0, 7741}, {1, 7723}, {2, 7746}, {3, 7762}, {4, 7768},
                                         {5, 7785}, {6, 7727}, {7, 7729}, {9, 99}};
  for (const auto& [port, model] : plugged) config.modules.push_back({port, model, 0x0100, {}});
  config.modules[2].settings = {{"eeprom_file", eepromFile()}};
  // Counters with X wired: a 100 kHz signal and shafts.
  config.modules[3].settings = {{"ch0_source", "signal"}, {"ch0_frequency", "100000"},
                                {"ch1_source", "shaft"},  {"ch1_rpm", "6000"},
                                {"ch2_source", "shaft"},  {"ch2_direction", "reverse"}};
  config.modules[4].settings = {{"source", "shaft"}, {"rpm", "1500"}, {"lines", "500"}};
  return config;
}

void silence(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const q7700sim::MmConfig config = rack();
  q7700sim::setEepromLogSink(&silence);
  const std::string& file = eepromFile();
  ::rmdir(file.c_str());  // the last input's folder; the module starts with a good file
  std::remove(file.c_str());
  q7700sim::MmDevice mm(config);
  FUZZ_CHECK(std::remove(file.c_str()) == 0 && ::mkdir(file.c_str(), 0700) == 0);
  fuzz::InputReader input(data, size);
  std::chrono::nanoseconds now{0};
  q7700sim::Bytes answer;
  for (int i = 0; i < kMostDatagrams && !input.empty(); ++i) {
    const std::uint8_t wait = input.byte();
    now += wait == 0xFF ? std::chrono::nanoseconds(30s) : std::chrono::nanoseconds(std::chrono::milliseconds(wait));
    const std::span<const std::uint8_t> datagram = input.bytes(input.word() % (kLongestDatagram + 1));
    if (!mm.handle(datagram, now, answer)) continue;
    FUZZ_CHECK(q7700sim::wellFormed(answer));
    if (!answer.empty()) FUZZ_CHECK((answer[0] & kSequenceBits) == (datagram[0] & kSequenceBits));
  }
  return 0;
}
