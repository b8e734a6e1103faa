/*
 * Brackets a blocking handler: the destructor pops the one override cursor the constructor pushed,
 * so guards can nest.
 */
#include "panels/busy_button.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>

BusyButton::BusyButton(QAbstractButton* button) : button_(button) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  button_->setEnabled(false);
  button_->repaint();  // the thread blocks next: show it disabled now
}

BusyButton::~BusyButton() {
  QCoreApplication::processEvents();
  // The events just processed may have deleted the button.
  if (button_ != nullptr) button_->setEnabled(true);
  QGuiApplication::restoreOverrideCursor();
}
