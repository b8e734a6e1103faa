// The strain family's init routine.
#include "modules/strain.h"

namespace q77::modules::strain {

void init7746(IomSlot* slot) {
  Iom7746State& s = modelState<Iom7746State>(*slot);
  for (int c = 0; c < kChannels7746; ++c) {
    s.ConvTotal[c] = 0;
    s.ConvCounter[c] = 0;
    s.ConvSeen[c] = 0;
    s.RawSample[c] = 0;
    s.Offset[c] = 0.0;
    s.Scale[c] = 1.0;
    s.Tare[c] = 0.0;
  }
}

}  // namespace q77::modules::strain
