// What the module panels share: the guard against re-entering send handlers
// while a panel writes its own controls, and the look of a panel's window.
#pragma once

#include <cstdint>

class ChildForm;

namespace panel_support {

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
