#include "core/descriptors.h"

#include <array>

#include "modules/analog_7741.h"
#include "modules/counter_cache.h"
#include "modules/strain_7746.h"

namespace q77 {

namespace {

// Row 0 is the no-model descriptor and row 1 the MM's. The init routines of
// the 7741, 7746, 7762 and 7768 are set here by their module files. The
// 7746's and the counters' only set up host-side state, so attaching runs
// them too; the 7741's drives the outputs, so attaching has its own.
constexpr std::array<IomTypeDescriptor, 10> kDescriptors{{
    {Q77_MODEL_NONE, nullptr, 13, 10, nullptr},
    {Q77_MODEL_7705, nullptr, 250, 250, nullptr},
    {Q77_MODEL_7741, &modules::analog7741::initRoutine, 20, 38, &modules::analog7741::attachRoutine},
    {Q77_MODEL_7723, nullptr, 18, 10, nullptr},
    {Q77_MODEL_7746, &modules::strain7746::initSlot, 20, 26, &modules::strain7746::initSlot},
    {Q77_MODEL_7762, modules::init7762, 20, 20, modules::init7762},
    {Q77_MODEL_7768, modules::init7768, 20, 20, modules::init7768},
    {Q77_MODEL_7785, nullptr, 13, 11, nullptr},
    {Q77_MODEL_7727, nullptr, 13, 11, nullptr},
    {Q77_MODEL_7729, nullptr, 14, 11, nullptr},
}};

constexpr std::size_t kNoModelRow = 0;
constexpr std::size_t kMmRow = 1;
constexpr std::size_t kFirstIomRow = 2;

}  // namespace

std::span<const IomTypeDescriptor> descriptorTable() { return kDescriptors; }

const IomTypeDescriptor* noModelDescriptor() { return &kDescriptors[kNoModelRow]; }

const IomTypeDescriptor* mmDescriptor() { return &kDescriptors[kMmRow]; }

const IomTypeDescriptor* lookupDescriptor(std::int16_t productId) {
  for (std::size_t row = kFirstIomRow; row < kDescriptors.size(); ++row) {
    if (kDescriptors[row].productId == productId) return &kDescriptors[row];
  }
  return noModelDescriptor();
}

}  // namespace q77
