#include "forms/file_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace {
std::optional<QString> next;
QString folder;  // of the last file chosen, in any file dialog

// The suggestion's name in the last folder used (the suggestion as it is
// when it names a folder of its own, or before any file was chosen).
QString inLastFolder(const QString& suggestion) {
  if (folder.isEmpty() || QFileInfo(suggestion).isAbsolute()) return suggestion;
  return QDir(folder).filePath(suggestion);
}

QString remember(const QString& chosen) {
  if (!chosen.isEmpty()) folder = QFileInfo(chosen).absolutePath();
  return chosen;
}

std::optional<QString> takeNext() {
  std::optional<QString> answer;
  answer.swap(next);
  return answer;
}
}  // namespace

QString FileChoice::save(QWidget* parent, const QString& caption, const QString& suggestion, const QString& filter) {
  if (auto answer = takeNext()) return remember(*answer);
  return remember(QFileDialog::getSaveFileName(parent, caption, inLastFolder(suggestion), filter));
}

QString FileChoice::open(QWidget* parent, const QString& caption, const QString& filter) {
  if (auto answer = takeNext()) return remember(*answer);
  return remember(QFileDialog::getOpenFileName(parent, caption, folder, filter));
}

void FileChoice::setNextName(const QString& name) { next = name; }

QString FileChoice::lastFolder() { return folder; }

QString FileChoice::suggestionFor(const QString& suggestion) { return inLastFolder(suggestion); }
