#include "forms/form_support.h"

#include <QFontDatabase>
#include <QPushButton>

namespace form_support {

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* created = new QPushButton(caption, parent);
  created->setObjectName(QLatin1String(name));
  return created;
}

QString indexed(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QFont fixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

}  // namespace form_support
