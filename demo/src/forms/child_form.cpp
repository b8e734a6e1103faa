#include "forms/child_form.h"

#include <QCloseEvent>
#include <QMdiSubWindow>

void ChildForm::setCaption(const QString& caption) {
  setWindowTitle(caption);
  if (QMdiSubWindow* f = frame()) f->setWindowTitle(caption);
}

QMdiSubWindow* ChildForm::frame() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

bool ChildForm::formVisible() const {
  const QWidget* f = frame();
  return f != nullptr ? !f->isHidden() : !isHidden();
}

void ChildForm::setFormVisible(bool visible) {
  QWidget* f = frame();
  if (f == nullptr) f = this;
  f->setVisible(visible);
  if (visible) f->raise();
}

void ChildForm::closeByProgram() {
  closingByProgram_ = true;
  if (QWidget* f = frame()) {
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->close();
  } else {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
  }
}

void ChildForm::closeEvent(QCloseEvent* event) {
  if (closingByProgram_ || userClose()) {
    event->accept();
    Form_Unload();
  } else {
    event->ignore();
  }
}
