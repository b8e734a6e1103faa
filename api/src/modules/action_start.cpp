#include "modules/action_start.h"

#include "sched/builder.h"
#include "sched/pool.h"

namespace q77::modules {

namespace {

template <class Select>
ActionStart start(Transaction* transaction, Select select) {
  ActionStart result;
  result.transaction = transaction;
  if (result.transaction == nullptr) {
    result.status = Q77_ERR_BAD_TRANSACTION;
    return result;
  }
  // Selecting returns a failure already recorded without checking the port.
  result.status = select(*result.transaction);
  return result;
}

}  // namespace

ActionStart startGenericAction(Transaction& transaction, std::uint8_t port) {
  return start(&transaction, [port](Transaction& t) { return selectGenericPort(t, port); });
}

ActionStart startMmAction(Transaction& transaction) {
  return start(&transaction, [](Transaction& t) { return selectMmPort(t); });
}

ActionStart startModuleAction(Transaction& transaction, std::uint8_t port, std::int16_t model) {
  return start(&transaction, [port, model](Transaction& t) { return selectModulePort(t, port, model); });
}

ActionStart startGenericAction(Q77_HTRANSACT hTransact, std::uint8_t port) {
  return start(validate(hTransact), [port](Transaction& t) { return selectGenericPort(t, port); });
}

ActionStart startMmAction(Q77_HTRANSACT hTransact) {
  return start(validate(hTransact), [](Transaction& t) { return selectMmPort(t); });
}

ActionStart startModuleAction(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model) {
  return start(validate(hTransact), [port, model](Transaction& t) { return selectModulePort(t, port, model); });
}

}  // namespace q77::modules
