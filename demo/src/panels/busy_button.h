// For a button whose handler blocks the GUI thread in a long driver call
// (a registration samples for about 1.5 s): from construction to the end of
// the scope the wait cursor shows and the button is disabled. Clicks the user
// made on it meanwhile waited in the event queue; they are handed out while
// the button is still disabled, so they start nothing.
#pragma once

#include <QPointer>

class QAbstractButton;

class BusyButton {
 public:
  explicit BusyButton(QAbstractButton* button);
  // Processes the pending events, so the panel may be gone afterwards:
  // destroy the guard last, after the handler's own work.
  ~BusyButton();
  BusyButton(const BusyButton&) = delete;
  BusyButton& operator=(const BusyButton&) = delete;

 private:
  QPointer<QAbstractButton> button_;
};
