/*
 * Builds model 7768 from the same CounterModel, with one channel and an output generator.
 */
#include "model_7768.h"

#include "counter_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7768(const ModelSettings& settings) {
  return std::make_unique<CounterModel>(CounterLayout{7768, 1, false, true}, settings);
}

}  // namespace q7700sim
