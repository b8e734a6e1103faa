#include "panels/frm_unknown_iom.h"

#include <QLabel>
#include <QVBoxLayout>

FrmUnknownIom::FrmUnknownIom(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("FrmUnknownIom"));
  setCaption(QStringLiteral("Warning!"));
  auto* label = new QLabel(QStringLiteral("Unknown IOM Type"), this);
  label->setObjectName(QStringLiteral("Label1"));
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(label);
  setFixedSize(sizeHint());
}
