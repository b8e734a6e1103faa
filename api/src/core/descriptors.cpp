#include "core/descriptors.h"

namespace q77 {

namespace {

// Neither has anything to set up when a port is bound.
constexpr IomTypeDescriptor kNoModel{Q77_MODEL_NONE, nullptr, 13, 10, nullptr};
constexpr IomTypeDescriptor kMm{Q77_MODEL_7705, nullptr, 250, 250, nullptr};

}  // namespace

const IomTypeDescriptor* noModelDescriptor() { return &kNoModel; }

const IomTypeDescriptor* mmDescriptor() { return &kMm; }

}  // namespace q77
