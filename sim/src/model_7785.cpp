/*
 * Builds model 7785 as a DigitalModel from a table of three opcodes: read the inputs, read the
 * outputs and set the outputs.
 */
#include "model_7785.h"

#include "digital_model.h"

namespace q7700sim {

namespace {
using A = DigitalAction;
constexpr DigitalCommand kCommands[] = {
    {0x00, A::GetInputs, 0, 1},
    {0x01, A::GetOutputs, 0, 1},
    {0x02, A::SetOutputs, 1, 0},
};
}  // namespace

std::unique_ptr<IomModel> makeModel7785(const ModelSettings& settings) {
  return std::make_unique<DigitalModel>(DigitalModelLayout{7785, 8, 0, kCommands}, settings);
}

}  // namespace q7700sim
