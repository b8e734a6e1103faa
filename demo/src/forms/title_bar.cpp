#include "forms/title_bar.h"

namespace title_bar {

namespace {
// The motif hint's bits, as window managers read them.
constexpr std::uint32_t kHintFunctions = 1u << 0;
constexpr std::uint32_t kHintDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;
}  // namespace

MotifHints titleOnly() {
  return {kHintFunctions | kHintDecorations, kFunctionMove, kDecorationBorder | kDecorationTitle, 0, 0};
}

}  // namespace title_bar
