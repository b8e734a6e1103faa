// Text boxes that take a whole number: reading the number and marking a text
// that is none (or out of range) red, with a tooltip that says what is taken.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace number_box {

// The whole decimal number in text (blanks around it allowed), if it is one
// within minimum..maximum.
std::optional<std::int64_t> read(const QString& text, std::int64_t minimum, std::int64_t maximum);

// A rejected box has a red background and hint as its tooltip; an accepted
// one its normal background and no tooltip.
void showRejected(QLineEdit* box, bool rejected, const QString& hint);

}  // namespace number_box
