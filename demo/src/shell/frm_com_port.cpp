#include "frm_com_port.h"

#include "frm7705.h"

FrmComPort::FrmComPort(QWidget* parent) : ChildForm(parent) {
  setObjectName(QStringLiteral("FrmComPort"));
  setCaption(QStringLiteral("COM"));
  setMinimumSize(320, 200);
}

bool FrmComPort::userClose() {
  if (MM != nullptr) MM->TogComVisible(MyComPort);
  return false;
}
