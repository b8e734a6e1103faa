#include "forms/file_choice.h"

#include <QFileDialog>

#include <optional>

namespace {
std::optional<QString> next;

std::optional<QString> takeNext() {
  std::optional<QString> answer;
  answer.swap(next);
  return answer;
}
}  // namespace

QString FileChoice::save(QWidget* parent, const QString& caption, const QString& suggestion, const QString& filter) {
  if (auto answer = takeNext()) return *answer;
  return QFileDialog::getSaveFileName(parent, caption, suggestion, filter);
}

QString FileChoice::open(QWidget* parent, const QString& caption, const QString& filter) {
  if (auto answer = takeNext()) return *answer;
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void FileChoice::setNextName(const QString& name) { next = name; }
