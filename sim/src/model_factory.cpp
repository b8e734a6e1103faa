#include "generic_model.h"
#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel(int model, const ModelSettings& settings) {
  (void)settings;  // the generic module takes any settings and ignores them
  switch (model) {
    default:
      return std::make_unique<GenericModel>();
  }
}

bool modelHasOwnCommands(int model) {
  (void)model;
  return false;
}

}  // namespace q7700sim
