/*
 * Formats object names and captions, and supplies the system's fixed-pitch font.
 */
#include "form_support.h"

#include <QFontDatabase>

namespace form_support {

QString indexed(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

// Pads with zeros but never cuts: 7 gives "07", 100 gives "100".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QFont fixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

}  // namespace form_support
