/*
 * Asks for an address in a small modal dialog and hands it back through address(). OK stores the
 * text and accepts; Cancel, Escape and a window close clear it and reject. The caller can thus
 * tell the outcomes apart by an empty address alone.
 */
#include "shell/frm_new7705.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "forms/form_support.h"
#include "forms/title_bar.h"

FrmNew7705::FrmNew7705(QWidget* parent, const QString& suggestion)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("FrmNew7705"));
  setWindowTitle(QStringLiteral("Open MM"));
  setModal(true);

  auto* label = new QLabel(QStringLiteral("IP Address :"), this);
  label->setObjectName(QStringLiteral("Label"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TxtDotAdrs = new QLineEdit(this);
  TxtDotAdrs->setObjectName(QStringLiteral("TxtDotAdrs"));
  TxtDotAdrs->setFont(form_support::fixedFont());
  TxtDotAdrs->setMinimumWidth(TxtDotAdrs->fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000")) + 16);
  auto* ok = form_support::button(this, "BtnOK", QStringLiteral("&OK"));
  ok->setDefault(true);
  auto* cancel = form_support::button(this, "BtnCancel", QStringLiteral("&Cancel"));
  // Keeps Cancel from becoming the default button when it gets the focus, so Enter still means OK.
  cancel->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &FrmNew7705::BtnOK_Click);
  connect(cancel, &QPushButton::clicked, this, &FrmNew7705::BtnCancel_Click);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(TxtDotAdrs, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 1, 0, 1, 2);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  // Load: the suggestion of the main window.
  TxtDotAdrs->setText(suggestion);
}

void FrmNew7705::showEvent(QShowEvent* event) {
  title_bar::apply(this, title_bar::titleOnly());
  QDialog::showEvent(event);
}

void FrmNew7705::BtnOK_Click() {
  // Taken exactly as typed, without a check of its format.
  address_ = TxtDotAdrs->text();
  accept();
}

void FrmNew7705::BtnCancel_Click() {
  address_.clear();
  // The qualified call is needed: the override of reject() comes back to this method, so a plain
  // reject() would recurse without end.
  QDialog::reject();
}

void FrmNew7705::reject() { BtnCancel_Click(); }
