#include "generic_model.h"
#include "iom_model.h"
#include "model_7723.h"
#include "model_7727_7729.h"
#include "model_7785.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel(int model, const ModelSettings& settings) {
  switch (model) {
    case 7723: return std::make_unique<Model7723>(settings);
    case 7727:
    case 7729: return std::make_unique<Model7727And7729>(model, settings);
    case 7785: return std::make_unique<Model7785>(settings);
    default:
      // Models without their own commands yet (and unknown numbers) take any settings.
      return std::make_unique<GenericModel>();
  }
}

bool modelHasOwnCommands(int model) { return model == 7723 || model == 7727 || model == 7729 || model == 7785; }

}  // namespace q7700sim
