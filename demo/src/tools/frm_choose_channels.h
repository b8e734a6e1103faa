// The dialog that chooses modules and channels from what the panels offer,
// for a chart ("Plot") or the CSV log ("Log to CSV", with its file).
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "tools/scan_feed.h"

class QLineEdit;
class QTreeWidget;

class FrmChooseChannels : public QDialog {
  Q_OBJECT
 public:
  enum class Purpose { Plot, Log };

  // Lists every channel of modules; those of preset are ticked and their modules opened.
  FrmChooseChannels(QWidget* parent, Purpose purpose, const std::vector<ScanModule>& modules,
                    const std::vector<ChannelKey>& preset = {});

  std::vector<ChannelKey> chosen() const;
  QString file() const;

  // Runs on OK with the choices; a non-empty answer is shown as the reason
  // and the dialog stays open with every choice as it was (a log file that
  // cannot be written loses nothing the user ticked).
  using Check = std::function<QString(const QString& file, const std::vector<ChannelKey>& channels)>;
  void setCheck(Check check) { check_ = std::move(check); }

 private slots:
  void BtnBrowse_Click();
  void BtnOK_Click();

 private:
  Purpose purpose_;
  QTreeWidget* TreChannels = nullptr;
  QLineEdit* TxtFile = nullptr;
  Check check_;
};
