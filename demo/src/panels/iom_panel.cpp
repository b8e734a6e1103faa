#include "panels/iom_panel.h"

#include <QGraphicsOpacityEffect>
#include <QMenu>

namespace {
// A stale panel fades into the grey of the work area behind it.
constexpr qreal kStaleOpacity = 0.4;
}  // namespace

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

void IomPanel::showStale(const QString& why) {
  if (why == staleWhy_) return;
  staleWhy_ = why;
  if (why.isEmpty()) {
    setGraphicsEffect(nullptr);
    setToolTip(QString());
    return;
  }
  auto* faded = new QGraphicsOpacityEffect(this);
  faded->setOpacity(kStaleOpacity);
  setGraphicsEffect(faded);  // takes ownership; replaces an earlier one
  setToolTip(QStringLiteral("Stale: ") + why);
}
