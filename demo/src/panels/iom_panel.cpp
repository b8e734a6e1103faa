#include "panels/iom_panel.h"

#include <QMenu>

void IomPanel::attach(MmLink& link, std::uint8_t port) {
  link_ = &link;
  port_ = port;
  Form_Load();
}

bool IomPanel::userClose() {
  if (link_ != nullptr) link_->hideIomPanel(port_);
  return false;
}

QMenu& IomPanel::contextMenu() {
  if (contextMenu_ == nullptr) {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("MnuPanelContext"));
  }
  return *contextMenu_;
}

void IomPanel::offerContextMenu() {
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!contextMenu().isEmpty()) contextMenu().popup(mapToGlobal(at));
  });
}
