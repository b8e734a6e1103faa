/*
 * Finds the function that builds a simulated module by a linear search for its model number, in
 * one table that both lookups share. A number outside the table gets a GenericModel instead of an
 * error, so a caller that must tell the two apart asks modelHasOwnCommands. The default configure
 * and reading refuse every name with std::invalid_argument.
 */
#include <stdexcept>

#include "generic_model.h"
#include "iom_model.h"
#include "model_7723.h"
#include "model_7741.h"
#include "model_7762.h"
#include "model_7768.h"
#include "model_7727_7729.h"
#include "model_7746.h"
#include "model_7785.h"

namespace q7700sim {

namespace {

using Maker = std::unique_ptr<IomModel> (*)(const ModelSettings&);

struct KnownModel {
  int model;
  Maker make;
};

constexpr KnownModel kKnown[] = {
    {7723, makeModel7723},
    {7741, makeModel7741},
    {7727, makeModel7727},
    {7729, makeModel7729},
    {7746, makeModel7746},
    {7785, makeModel7785},
    {7762, makeModel7762},
    {7768, makeModel7768},
};

}  // namespace

// Settings reach only a maker from the table; for an unlisted number such as 7700 they are dropped
// unread.
std::unique_ptr<IomModel> makeModel(int model, const ModelSettings& settings) {
  for (const KnownModel& k : kKnown)
    if (k.model == model) return k.make(settings);
  // Models without their own commands yet (and unknown numbers) take any settings.
  return std::make_unique<GenericModel>();
}

bool modelHasOwnCommands(int model) {
  for (const KnownModel& k : kKnown)
    if (k.model == model) return true;
  return false;
}

}  // namespace q7700sim

namespace q7700sim {

void IomModel::configure(const std::string& key, const std::string&, std::chrono::nanoseconds) {
  throw std::invalid_argument("this model has no setting '" + key + "'");
}

std::string IomModel::reading(const std::string& name, std::chrono::nanoseconds) const {
  throw std::invalid_argument("this model has no reading '" + name + "'");
}

}  // namespace q7700sim
