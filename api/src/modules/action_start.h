// The first steps every scheduling export shares: look up the handle, stop at
// a failure the transaction already holds, and select the port with the check
// of the action's kind (which records its own failure).
#pragma once

#include <cstdint>

#include "core/records.h"
#include "q7700.h"

namespace q77::modules {

struct ActionStart {
  Transaction* transaction = nullptr;  // null when the handle names no taken transaction
  std::uint32_t status = 0;            // what the export returns when it cannot go on

  bool ready() const { return transaction != nullptr && status == 0; }
};

// The same three for a transaction the library's own code already holds
// (no handle lookup).
ActionStart startGenericAction(Transaction& transaction, std::uint8_t port);
ActionStart startMmAction(Transaction& transaction);
ActionStart startModuleAction(Transaction& transaction, std::uint8_t port, std::int16_t model);

// A port 0..15 whatever model it holds, or 255 for the MM.
ActionStart startGenericAction(Q77_HTRANSACT hTransact, std::uint8_t port);
// The MM itself.
ActionStart startMmAction(Q77_HTRANSACT hTransact);
// A port 0..15 holding model.
ActionStart startModuleAction(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model);

}  // namespace q77::modules
