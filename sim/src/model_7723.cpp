#include "model_7723.h"

#include "digital_model.h"

namespace q7700sim {

namespace {
using A = DigitalAction;
constexpr DigitalCommand kCommands[] = {
    {0x00, A::SetModes, 1, 0},    {0x01, A::GetModes, 0, 1},   {0x02, A::SetPwmRatio, 3, 0},
    {0x03, A::GetPwmRatio, 1, 2}, {0x04, A::GetInputs, 0, 6},  {0x05, A::GetOutputs, 0, 6},
    {0x06, A::SetOutputs, 6, 0},  {0x07, A::SetModes, 4, 0},   {0x08, A::GetModes, 0, 4},
};
}  // namespace

std::unique_ptr<IomModel> makeModel7723(const ModelSettings& settings) {
  return std::make_unique<DigitalModel>(DigitalModelLayout{7723, 48, 32, kCommands}, settings);
}

}  // namespace q7700sim
