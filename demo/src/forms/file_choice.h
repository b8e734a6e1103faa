// Every file dialog of the application goes through here. Tests give the
// next answer beforehand, so that no dialog blocks them.
#pragma once

#include <QString>

class QWidget;

class FileChoice {
 public:
  // The file to write, or empty when the user cancelled.
  static QString save(QWidget* parent, const QString& caption, const QString& suggestion, const QString& filter);
  // The file to read, or empty when the user cancelled.
  static QString open(QWidget* parent, const QString& caption, const QString& filter);

  // Test seam: the next call returns name (empty: as a cancel) without a dialog.
  static void setNextName(const QString& name);
  // The folder of the last file chosen (empty before any): save dialogs
  // suggest their file name there, open dialogs start there.
  static QString lastFolder();
  // Where a save dialog with this suggestion starts.
  static QString suggestionFor(const QString& suggestion);
};
