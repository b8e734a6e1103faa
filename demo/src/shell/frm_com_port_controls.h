// The two controls of a COM terminal that need more than Qt's own: a button
// that reports every mouse button and key going down and coming up (the
// break lasts while it is held), and a text box that hands each typed
// character to the terminal before it is inserted.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

class HoldButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 signals:
  void mouseDown();
  void mouseUp();
  void keyDown();
  void keyUp();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Auto-repeat is ignored: a held key is one press and one release.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // A key released after the focus moved on is never seen here, so losing
  // the focus lets go of a held key.
  void focusOutEvent(QFocusEvent* event) override;
  // Nor is a release after the button was disabled or hidden: either lets
  // go of a held mouse button and key, so that no break stays on.
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void letGo();

  int keysHeld_ = 0;
  bool mouseHeld_ = false;
};

class TerminalTextBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // Gets the characters of each key press that has any; returns whether the
  // text box inserts them as usual.
  std::function<bool(const QString& typed)> onKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
