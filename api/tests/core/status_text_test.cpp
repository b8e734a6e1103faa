// The words for status codes, read through the library's export. The words
// themselves are held against the header by the result-table test; these
// cases check how a code is read: every code has words of its own, a
// per-port code names its port, the store flag adds the reading of the code
// it was ORed into, and what the library never returns reads as unknown.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "q7700.h"

namespace {

constexpr const char* kUnknown = "unknown status code";

bool known(std::uint32_t code) { return std::string(Q77_StatusText(code)) != kUnknown; }

// True when text names "port N" as a whole number (port 1 is not port 11).
bool namesPort(const std::string& text, std::uint32_t port) {
  const std::string words = "port " + std::to_string(port);
  for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
    const std::size_t end = at + words.size();
    if (end == text.size() || text[end] < '0' || text[end] > '9') return true;
  }
  return false;
}

// The status codes the header names (aliases once).
const std::uint32_t kNamedCodes[] = {
    Q77_ERR_NONE,       Q77_ERR_PENDING,          Q77_ERR_CAL_STORE,       Q77_ERR_TOO_BIG,
    Q77_ERR_BAD_TRANSACTION, Q77_ERR_STARTED,     Q77_ERR_RESPONSE,        Q77_ERR_MM_OFFLINE,
    Q77_ERR_NO_IOM,     Q77_ERR_WRONG_IOM,        Q77_ERR_IOM_COMM,        Q77_ERR_IOM_RESET,
    Q77_ERR_MM_RESET,   Q77_ERR_TIMEOUT,          Q77_ERR_SEND,            Q77_ERR_IOM_STATUS,
    Q77_ERR_SAMPLE_BOTH_FLAGS, Q77_ERR_SAMPLE_NO_FLAGS, Q77_ERR_CAL_ARGUMENT, Q77_ERR_BAD_HBD,
    Q77_ERR_BAD_PORT,   Q77_ERR_BAD_ARGUMENT,     Q77_ERR_BAD_ARGUMENT2,   Q77_ERR_BAD_COUNT,
    Q77_ERR_THREAD,
};

TEST(StatusText, EveryNamedCodeHasWords) {
  for (std::uint32_t code : kNamedCodes) {
    const char* text = Q77_StatusText(code);
    ASSERT_NE(text, nullptr) << std::hex << code;
    EXPECT_NE(std::string(text), "") << "code 0x" << std::hex << code;
    EXPECT_TRUE(known(code)) << "code 0x" << std::hex << code;
  }
}

// Over every class and detail: no two codes share their words, and each call
// hands back the same constant text.
TEST(StatusText, NoTwoCodesReadAlike) {
  std::map<std::string, std::uint32_t> firstWith;
  for (std::uint32_t code = 0; code < 0x1000; ++code) {
    const char* text = Q77_StatusText(code);
    ASSERT_NE(text, nullptr) << std::hex << code;
    EXPECT_EQ(Q77_StatusText(code), text) << std::hex << code;
    if (!known(code)) continue;
    const auto [at, added] = firstWith.emplace(text, code);
    EXPECT_TRUE(added) << "0x" << std::hex << code << " reads like 0x" << at->second << ": " << text;
  }
  EXPECT_GT(firstWith.size(), std::size(kNamedCodes));
}

// A per-port class names the port its code carries (Q77_STATUS_PORT), for
// ports 0..15; only two classes also arise for the MM; no other detail is a code.
struct PortClass {
  friend void PrintTo(const PortClass& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::uint32_t codeClass;
  bool arisesForTheMm;
};

class PortCodes : public ::testing::TestWithParam<PortClass> {};

TEST_P(PortCodes, NameTheirPort) {
  const PortClass& c = GetParam();
  for (std::uint32_t port = 0; port < 16; ++port) {
    const std::uint32_t code = c.codeClass + port;
    ASSERT_EQ(Q77_STATUS_CLASS(code), c.codeClass);
    ASSERT_EQ(Q77_STATUS_PORT(code), port);
    const std::string text = Q77_StatusText(code);
    EXPECT_TRUE(namesPort(text, port)) << "0x" << std::hex << code << ": " << text;
    for (std::uint32_t other = 0; other < 16; ++other) {
      // A code with the store flag's bit set also reads as the port without it.
      if (other != port && other != (port & ~Q77_ERR_CAL_STORE)) {
        EXPECT_FALSE(namesPort(text, other)) << "0x" << std::hex << code << ": " << text;
      }
    }
  }
  const std::string mm = Q77_StatusText(c.codeClass + Q77_MM_PORT);
  EXPECT_EQ(mm.find("the MM") != std::string::npos, c.arisesForTheMm) << mm;
  EXPECT_EQ(known(c.codeClass + Q77_MM_PORT), c.arisesForTheMm) << mm;
  for (std::uint32_t detail = 16; detail < Q77_MM_PORT; ++detail)
    EXPECT_FALSE(known(c.codeClass + detail)) << std::hex << c.codeClass + detail;
}

INSTANTIATE_TEST_SUITE_P(Classes, PortCodes,
                         ::testing::Values(PortClass{"response", Q77_ERR_RESPONSE, true},
                                           PortClass{"no_iom", Q77_ERR_NO_IOM, false},
                                           PortClass{"wrong_iom", Q77_ERR_WRONG_IOM, false},
                                           PortClass{"iom_comm", Q77_ERR_IOM_COMM, false},
                                           PortClass{"iom_reset", Q77_ERR_IOM_RESET, true},
                                           PortClass{"iom_status", Q77_ERR_IOM_STATUS, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The calibration store ORs its flag into the code of the access that stopped
// it: such a code ends with the reading of that code, after its own reading
// or the words that it stopped the store.
TEST(StatusText, TheStoreFlagAddsTheReadingOfTheStoppedAccess) {
  int flagged = 0;
  for (std::uint32_t code = 0; code < 0x1000; ++code) {
    const std::uint32_t stopped = code & ~Q77_ERR_CAL_STORE;
    if ((code & Q77_ERR_CAL_STORE) == 0 || stopped == Q77_ERR_NONE || stopped == Q77_ERR_PENDING) continue;
    const std::string text = Q77_StatusText(code);
    if (!known(stopped)) {
      // Read as itself alone (the MM's 0x4FF and 0x9FF), or unknown.
      EXPECT_EQ(text.find("calibration store"), std::string::npos) << std::hex << code << ": " << text;
      continue;
    }
    const std::string ofStopped = Q77_StatusText(stopped);
    ASSERT_GT(text.size(), ofStopped.size()) << std::hex << code << ": " << text;
    EXPECT_EQ(text.substr(text.size() - ofStopped.size()), ofStopped) << std::hex << code;
    EXPECT_NE(text.find("calibration store"), std::string::npos) << std::hex << code << ": " << text;
    ++flagged;
  }
  // Every class the store's EEPROM access can end with, at least.
  EXPECT_GE(flagged, 10);
}

// Values the library never returns.
TEST(StatusText, WhatTheLibraryNeverReturnsReadsAsUnknown) {
  for (std::uint32_t code : {0x002u, 0x009u, 0x200u, Q77_ERR_NO_IOM + 16, Q77_ERR_WRONG_IOM + 0xFF, 0xD06u, 0xF00u,
                             0x1000u + Q77_ERR_TIMEOUT, 0x10000u, 0xFFFFFFFFu})
    EXPECT_STREQ(Q77_StatusText(code), kUnknown) << "code 0x" << std::hex << code;
}

}  // namespace
