/*
 * Reports presses and releases of the break button as signals and offers typed text to a callback
 * before it is inserted. The button remembers what is held, so that losing the focus, being
 * disabled or being hidden still produces the release signal.
 */
#include "shell/frm_com_port_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

// ---- HoldButton ----------------------------------------------------------------

void HoldButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);  // the pressed look, for the left button
  event->accept();                      // every button counts, not only the left one
  mouseHeld_ = true;
  emit mouseDown();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  event->accept();
  // The hold was already ended by letGo, so this late release must not signal twice.
  if (!mouseHeld_) return;
  // With two buttons down, the first release leaves the hold on and the second one signals too.
  mouseHeld_ = event->buttons() != Qt::NoButton;
  emit mouseUp();
}

void HoldButton::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat()) return;
  QPushButton::keyPressEvent(event);
  // The base class ignores keys it does not handle, so the event is accepted again.
  event->accept();
  ++keysHeld_;
  emit keyDown();
}

void HoldButton::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat() || keysHeld_ == 0) return;
  QPushButton::keyReleaseEvent(event);
  event->accept();
  --keysHeld_;
  emit keyUp();
}

void HoldButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  if (keysHeld_ == 0) return;
  keysHeld_ = 0;
  emit keyUp();
}

void HoldButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && !isEnabled()) letGo();
}

void HoldButton::hideEvent(QHideEvent* event) {
  QPushButton::hideEvent(event);
  letGo();
}

void HoldButton::letGo() {
  if (mouseHeld_) {
    // Cleared before the signal, so a slot that disables or hides the button does not cause a
    // second one.
    mouseHeld_ = false;
    setDown(false);
    emit mouseUp();
  }
  if (keysHeld_ > 0) {
    keysHeld_ = 0;
    setDown(false);
    emit keyUp();
  }
}

// ---- TerminalTextBox -----------------------------------------------------------

void TerminalTextBox::keyPressEvent(QKeyEvent* event) {
  // Keys without text, such as the arrows, skip the callback.
  if (!event->text().isEmpty() && onKeyPress && !onKeyPress(event->text())) {
    event->accept();  // sent, not shown
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}
