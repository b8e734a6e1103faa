// Base of every child window of the main window. A form lives in a
// QMdiSubWindow; its caption and visibility are those of that frame. A close
// by the user goes to userClose(), which may refuse; closeByProgram() always
// closes (and deletes) the form.
#pragma once

#include <QWidget>

class QMdiSubWindow;

class ChildForm : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  QString caption() const { return windowTitle(); }
  void setCaption(const QString& caption);

  bool formVisible() const;
  void setFormVisible(bool visible);

  // The frame the form lives in, or null before it is placed in the main window.
  QMdiSubWindow* frame() const;

  void closeByProgram();

 protected:
  // The user pressed the frame's close button. Return true to let it close.
  virtual bool userClose() { return true; }
  // Runs when a close goes ahead, before the form is deleted.
  virtual void Form_Unload() {}

  void closeEvent(QCloseEvent* event) override;

 private:
  bool closingByProgram_ = false;
};
