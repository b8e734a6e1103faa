// What the module panels share: the guard against re-entering send handlers
// while a panel writes its own controls, the look of a panel's window, and
// the mark of a refused text.
#pragma once

#include <cstdint>

class ChildForm;
class QLineEdit;
class QWidget;
class QString;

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

// The one line of text of a panel without controls, bold and centred, as
// its "Label1".
void notice(QWidget& panel, const QString& text);

// A text box whose text was refused: red text, and a tooltip saying what it
// accepts. clearRefusal returns it to black without a tooltip.
void markRefused(QLineEdit& box, const QString& accepted);
void clearRefusal(QLineEdit& box);

}  // namespace panel_support
