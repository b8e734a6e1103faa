#include "panels/iom_panel.h"

void IomPanel::attach(MmLink& link, std::uint8_t port) {
  link_ = &link;
  port_ = port;
  Form_Load();
}

bool IomPanel::userClose() {
  if (link_ != nullptr) link_->hideIomPanel(port_);
  return false;
}
