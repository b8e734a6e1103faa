// A module that answers only the commands every IOM understands: models the
// simulator does not know, and those whose command sets are not built yet.
#pragma once

#include "iom_model.h"

namespace q7700sim {

class GenericModel final : public IomModel {
 public:
  std::optional<OpcodeShape> shape(std::uint8_t) const override { return std::nullopt; }
  void execute(std::uint8_t, std::span<const std::uint8_t>, Bytes&, std::chrono::nanoseconds) override {}
  void reset() override {}
  std::string describe(std::chrono::nanoseconds) const override { return {}; }
};

}  // namespace q7700sim
