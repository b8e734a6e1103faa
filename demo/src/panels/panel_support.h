// What the module panels share: running one action as its own transaction
// through the MM panel, the guard against re-entering send handlers while a
// panel writes its own controls, and the look of a panel's window.
#pragma once

#include <cstdint>

#include "driver.h"
#include "frm7705.h"

class ChildForm;

namespace panel_support {

// One action, one transaction with one retry, run by the MM panel, which
// folds a failure into its port flags. The panels never look at the result:
// a failed read leaves the caller's zero-initialised values as they were.
template <typename Append>
void runAction(Frm7705& mm, Append&& append) {
  Q77_HTRANSACT h = mm.SchedOpen();
  append(mm.driver().api(), h);
  mm.SchedExecute(h);
}

// Raised while a panel writes its own controls; handlers that would send
// something do nothing while it is above 0.
class UpdateGuard {
 public:
  explicit UpdateGuard(std::int16_t& depth) : depth_(depth) { ++depth_; }
  ~UpdateGuard() { --depth_; }
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

 private:
  std::int16_t& depth_;
};


// Fixed border, a close button but no minimise or maximise button, sized to
// the form's contents. Call once the form sits in its frame.
void fixWindow(ChildForm& form);

}  // namespace panel_support
