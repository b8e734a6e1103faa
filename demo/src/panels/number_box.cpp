#include "panels/number_box.h"

#include <QLineEdit>

#include "forms/colours.h"

namespace number_box {

std::optional<std::int64_t> read(const QString& text, std::int64_t minimum, std::int64_t maximum) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok, 10);
  // ok is false for empty text, for stray characters and for a number too large for 64 bits; both
  // limits are themselves accepted.
  if (!ok || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// Marked as every refused text of the application is marked
// (panel_support::markRefused): red text, and the reason in the tooltip.
void showRejected(QLineEdit* box, bool rejected, const QString& hint) {
  colours::paintText(box, rejected ? colours::red : colours::black);
  box->setToolTip(rejected ? hint : QString());
}

}  // namespace number_box
