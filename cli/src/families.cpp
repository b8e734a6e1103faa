// The table of q77's command families. A new family is one file that defines
// its CommandFamily and one line here.
#include "command_family.h"

namespace q77cli {

extern const CommandFamily kMmFamily;
extern const CommandFamily kFindFamily;
extern const CommandFamily kIomFamily;
extern const CommandFamily kDigitalFamily;
extern const CommandFamily kRelayFamily;
extern const CommandFamily kAinFamily;
extern const CommandFamily kAoutFamily;
extern const CommandFamily kStrainFamily;
extern const CommandFamily kCounterFamily;
extern const CommandFamily kComFamily;
extern const CommandFamily kWatchFamily;

const std::vector<const CommandFamily*>& commandFamilies() {
  static const std::vector<const CommandFamily*> families = {
      &kMmFamily,   &kFindFamily, &kIomFamily,    &kDigitalFamily, &kRelayFamily, &kAinFamily,
      &kAoutFamily, &kStrainFamily, &kCounterFamily, &kComFamily,   &kWatchFamily,
  };
  return families;
}

}  // namespace q77cli
