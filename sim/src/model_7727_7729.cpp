#include "model_7727_7729.h"

#include "digital_model.h"

namespace q7700sim {

namespace {
using A = DigitalAction;
// L: bytes per image.
template <std::uint8_t L>
constexpr DigitalCommand kCommands[] = {
    {0x00, A::GetInputs, 0, L}, {0x01, A::GetOutputs, 0, L},  {0x02, A::SetOutputs, L, 0},
    {0x03, A::SetModes, L, 0},  {0x04, A::GetModes, 0, L},    {0x05, A::SetPwmRatio, 3, 0},
    {0x06, A::GetPwmRatio, 1, 2},
};
}  // namespace

std::unique_ptr<IomModel> makeModel7727(const ModelSettings& settings) {
  return std::make_unique<DigitalModel>(DigitalModelLayout{7727, 8, 8, kCommands<1>}, settings);
}

std::unique_ptr<IomModel> makeModel7729(const ModelSettings& settings) {
  return std::make_unique<DigitalModel>(DigitalModelLayout{7729, 16, 16, kCommands<2>}, settings);
}

}  // namespace q7700sim
