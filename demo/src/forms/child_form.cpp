#include "forms/child_form.h"

#include <QCloseEvent>
#include <QMdiArea>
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
  if (visible && !placed_) placeFrame();
  QWidget* f = frame();
  if (f == nullptr) f = this;
  f->setVisible(visible);
  if (visible) f->raise();
}

void ChildForm::placeFrame() {
  QMdiSubWindow* f = frame();
  QMdiArea* area = f != nullptr ? f->mdiArea() : nullptr;
  if (area == nullptr) return;
  placed_ = true;
  // The work area places a window when it is added, away from the windows
  // shown at that moment. Forms are added hidden, many at once when modules
  // register, so each is added again when it is first shown.
  area->removeSubWindow(f);
  area->addSubWindow(f);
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
