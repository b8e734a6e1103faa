// The ways a q77 run fails after its arguments were accepted. main() prints
// each as one line on standard error (and, with --json, as an object on
// standard output) and exits with status 1.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace q77cli {

// Who produced a status code: the strain-gauge calibration routines give the
// flag 0x008 (and 0x700) a meaning of their own.
enum class StatusContext { Transaction, StrainCalibration };

// The library's words for code, with the one reading that fits the context.
std::string statusText(std::uint32_t code, StatusContext context = StatusContext::Transaction);

// A library call returned a status code: "q77: <what>: <status text> (0x...)".
class CallFailed : public std::runtime_error {
 public:
  CallFailed(const std::string& what, std::uint32_t code, StatusContext context = StatusContext::Transaction);
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// Anything else that stops the run, already in words: "q77: <what>".
class RunFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CallFailed when code is not 0.
void check(std::uint32_t code, const std::string& what, StatusContext context = StatusContext::Transaction);

// "0x700": status codes in at least three hex digits, as the library names them.
std::string hexCode(std::uint32_t code);

}  // namespace q77cli
