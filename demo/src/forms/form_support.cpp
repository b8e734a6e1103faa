#include "forms/form_support.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

namespace form_support {

namespace {
// Right and Down step up, Left and Up down, Page Down and Page Up by a page;
// Qt's horizontal scroll bar steps down on Right. Home and End as usual.
class KeyScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up: triggerAction(SliderSingleStepSub); break;
      case Qt::Key_Right:
      case Qt::Key_Down: triggerAction(SliderSingleStepAdd); break;
      case Qt::Key_PageUp: triggerAction(SliderPageStepSub); break;
      case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); break;
      default: QScrollBar::keyPressEvent(event); return;
    }
    event->accept();
  }
};
}  // namespace

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* created = new QPushButton(caption, parent);
  created->setObjectName(QLatin1String(name));
  return created;
}

QScrollBar* scrollBar(QWidget* parent, const QString& name) {
  auto* created = new KeyScrollBar(Qt::Horizontal, parent);
  created->setObjectName(name);
  created->setFocusPolicy(Qt::StrongFocus);
  return created;
}

QString indexed(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QFont fixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

}  // namespace form_support
