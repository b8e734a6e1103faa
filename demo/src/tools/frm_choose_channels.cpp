#include "tools/frm_choose_channels.h"

#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "forms/file_choice.h"
#include "forms/form_support.h"
#include "forms/message_box.h"
#include "panels/panel_support.h"

namespace {
constexpr int kKeyRole = Qt::UserRole;
}

FrmChooseChannels::FrmChooseChannels(QWidget* parent, Purpose purpose, const std::vector<ScanModule>& modules,
                                     const std::vector<ChannelKey>& preset)
    : QDialog(parent), purpose_(purpose) {
  setObjectName(QStringLiteral("FrmChooseChannels"));
  setWindowTitle(purpose == Purpose::Plot ? QStringLiteral("Plot") : QStringLiteral("Log to CSV"));
  TreChannels = new QTreeWidget(this);
  TreChannels->setObjectName(QStringLiteral("TreChannels"));
  TreChannels->setHeaderLabels({QStringLiteral("Module / channel"), QStringLiteral("Unit")});
  TreChannels->setMinimumSize(380, 320);
  // Columns as wide as their texts ("7741 at 127.0.0.2 port 0", "ADC 00").
  TreChannels->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TreChannels->header()->setStretchLastSection(false);
  for (const ScanModule& module : modules) {
    auto* top = new QTreeWidgetItem(TreChannels, {moduleName(module)});
    top->setFlags(top->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    top->setCheckState(0, Qt::Unchecked);
    for (const ScanValues::Channel& channel : module.values->channels()) {
      const ChannelKey key{module.mmAddress, module.port, channel.name};
      auto* item = new QTreeWidgetItem(top, {channel.name, channel.unit});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      const bool ticked = std::find(preset.begin(), preset.end(), key) != preset.end();
      item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
      item->setData(0, kKeyRole, QStringList{key.mmAddress, QString::number(key.port), key.channel});
      if (ticked) top->setExpanded(true);
    }
  }

  auto* grid = new QGridLayout(this);
  grid->addWidget(TreChannels, 0, 0, 1, 3);
  if (purpose == Purpose::Log) {
    grid->addWidget(new QLabel(QStringLiteral("File :"), this), 1, 0);
    TxtFile = new QLineEdit(this);
    TxtFile->setObjectName(QStringLiteral("TxtFile"));
    grid->addWidget(TxtFile, 1, 1);
    auto* browse = form_support::button(this, "BtnBrowse", QStringLiteral("&Browse ..."));
    connect(browse, &QPushButton::clicked, this, &FrmChooseChannels::BtnBrowse_Click);
    grid->addWidget(browse, 1, 2);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = form_support::button(this, "BtnOK", QStringLiteral("&OK"));
  ok->setDefault(true);
  auto* cancel = form_support::button(this, "BtnCancel", QStringLiteral("&Cancel"));
  connect(ok, &QPushButton::clicked, this, &FrmChooseChannels::BtnOK_Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 3);
}

std::vector<ChannelKey> FrmChooseChannels::chosen() const {
  std::vector<ChannelKey> keys;
  for (int m = 0; m < TreChannels->topLevelItemCount(); ++m) {
    const QTreeWidgetItem* top = TreChannels->topLevelItem(m);
    for (int c = 0; c < top->childCount(); ++c) {
      if (top->child(c)->checkState(0) != Qt::Checked) continue;
      const QStringList key = top->child(c)->data(0, kKeyRole).toStringList();
      keys.push_back({key[0], key[1].toInt(), key[2]});
    }
  }
  return keys;
}

QString FrmChooseChannels::file() const { return TxtFile != nullptr ? TxtFile->text().trimmed() : QString(); }

void FrmChooseChannels::BtnBrowse_Click() {
  const QString name = FileChoice::save(this, QStringLiteral("Log to CSV"), QStringLiteral("test7700.csv"),
                                        QStringLiteral("CSV files (*.csv)"));
  if (!name.isEmpty()) TxtFile->setText(name);
}

void FrmChooseChannels::BtnOK_Click() {
  if (chosen().empty()) {
    MessageBox::show(this, windowTitle(), QStringLiteral("Tick at least one channel."));
    return;
  }
  if (purpose_ == Purpose::Log && file().isEmpty()) {
    panel_support::markRefused(*TxtFile, QStringLiteral("the file to log to"));
    MessageBox::show(this, windowTitle(), QStringLiteral("Name the file to log to."));
    return;
  }
  if (check_) {
    const QString refused = check_(file(), chosen());
    if (!refused.isEmpty()) {
      if (TxtFile != nullptr) panel_support::markRefused(*TxtFile, refused);
      MessageBox::show(this, windowTitle(), refused);
      return;
    }
  }
  if (TxtFile != nullptr) panel_support::clearRefusal(*TxtFile);
  accept();
}
