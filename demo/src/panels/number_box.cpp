/*
 * Checks typed whole numbers against a range and shows the outcome on the text box.
 */
#include "panels/number_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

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

void showRejected(QLineEdit* box, bool rejected, const QString& hint) {
  QPalette palette = box->palette();
  // The normal colour comes from the application's palette, because the box's own may still hold
  // the red.
  palette.setColor(QPalette::Base, rejected ? colours::red : QApplication::palette(box).color(QPalette::Base));
  box->setPalette(palette);
  box->setToolTip(rejected ? hint : QString());
}

}  // namespace number_box
