// Readable names for parameterised test cases, so that `ctest -R` can pick
// one: "Cases/ResponseChecks.RejectTheAnswerAndWriteNothing/second_frame_missing"
// instead of ".../0". A case is named after what PrintTo prints for it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace q7700sim::testing {

// text as a test name: letters and digits kept, every other run of
// characters one underscore, a minus sign before a number spelt out.
// "16-bit item as-is" -> "16_bit_item_as_is", "product -1" -> "product_minus_1".
inline std::string testNameOf(const std::string& text) {
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string name;
  bool gap = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (alnum(c)) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += c;
    } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
               (i == 0 || !alnum(text[i - 1]))) {
      name += name.empty() ? "minus_" : "_minus_";
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the case as PrintTo prints it.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return testNameOf(::testing::PrintToString(info.param));
  }
};

}  // namespace q7700sim::testing
