/*
 * Builds model 7762 as a CounterModel that differs from 7768 only in its layout.
 */
#include "model_7762.h"

#include "counter_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7762(const ModelSettings& settings) {
  return std::make_unique<CounterModel>(CounterLayout{7762, 4, true, false}, settings);
}

}  // namespace q7700sim
