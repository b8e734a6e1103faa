#include "modules/model_table.h"

#include <array>

#include "core/descriptors.h"
#include "modules/analog.h"
#include "modules/counter.h"
#include "modules/strain.h"

namespace q77::modules {

namespace {

// Registration runs initRoutine, attaching runs attachRoutine. The 7746's and
// the counters' hooks only set up host-side state, so attaching runs them
// too; the 7741's init drives the outputs, so attaching has its own.
constexpr std::array<IomTypeDescriptor, 8> kModels{{
    {Q77_MODEL_7741, &analog::init7741, 20, 38, &analog::attach7741},
    {Q77_MODEL_7723, nullptr, 18, 10, nullptr},
    {Q77_MODEL_7746, &strain::init7746, 20, 26, &strain::init7746},
    {Q77_MODEL_7762, &counter::init7762, 20, 20, &counter::init7762},
    {Q77_MODEL_7768, &counter::init7768, 20, 20, &counter::init7768},
    {Q77_MODEL_7785, nullptr, 13, 11, nullptr},
    {Q77_MODEL_7727, nullptr, 13, 11, nullptr},
    {Q77_MODEL_7729, nullptr, 14, 11, nullptr},
}};

}  // namespace

std::span<const IomTypeDescriptor> modelDescriptors() { return kModels; }

const IomTypeDescriptor* lookupDescriptor(std::int16_t productId) {
  for (const IomTypeDescriptor& model : kModels) {
    if (model.productId == productId) return &model;
  }
  return noModelDescriptor();
}

}  // namespace q77::modules
