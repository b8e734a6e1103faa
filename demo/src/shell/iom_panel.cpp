/*
 * Binds a panel to its owner, which also handles its close button.
 */
#include "iom_panel.h"

#include "frm7705.h"

void IomPanel::attach(Frm7705* mm, std::uint8_t port) {
  MM = mm;
  MyIomPort = port;
  Form_Load();
}

bool IomPanel::userClose() {
  if (MM != nullptr) MM->TogIomVisible(MyIomPort);
  return false;
}
