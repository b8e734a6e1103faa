// Every message box of the application goes through here: modal, one OK
// button. Tests switch on recording so that no box blocks them.
#pragma once

#include <QList>
#include <QString>

class QWidget;

class MessageBox {
 public:
  struct Shown {
    QString title;
    QString text;
    bool operator==(const Shown&) const = default;
  };

  static void show(QWidget* parent, const QString& title, const QString& text);
  // The same box without holding anything up: it shows and returns at once,
  // and closes itself on OK. For what the scan finds while it goes on.
  static void notify(QWidget* parent, const QString& title, const QString& text);
  // A question with Yes and No buttons; true for Yes. While recording it is
  // recorded like a message and answered by the answers setNextAnswer
  // queued, in order (No when none is left).
  static bool ask(QWidget* parent, const QString& title, const QString& text);
  static void setNextAnswer(bool yes);

  // Test seam: while recording, show() only appends to recorded() and returns.
  static void startRecording();
  static void stopRecording();
  static QList<Shown> takeRecorded();
  // True for what notify() recorded since recording started: a notice, not a box that waits for OK.
  static bool wasNotice(const Shown& shown);
};
