#include "forms/message_box.h"

#include <QMessageBox>

#include "link/fiber.h"
#include "link/mm_link.h"

namespace {
bool recording = false;
QList<bool> answers;  // the next questions' answers, in order
QList<MessageBox::Shown> recorded;
QList<MessageBox::Shown> notices;  // what notify() recorded
}  // namespace

void MessageBox::show(QWidget* parent, const QString& title, const QString& text) {
  if (recording) {
    recorded.append({title, text});
    return;
  }
  // Below a driver call that waits for its answer, or in a scan sweep, a
  // modal box would hold that call, and the scan with it, until OK: it
  // shows without waiting.
  if (MmLink::waiting() > 0 || Fiber::current() != nullptr) {
    notify(parent, title, text);
    return;
  }
  // Texts are built with CR LF line ends; the label wants plain line feeds.
  QMessageBox box(QMessageBox::NoIcon, title, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QMessageBox::Ok, parent);
  box.exec();
}

void MessageBox::notify(QWidget* parent, const QString& title, const QString& text) {
  if (recording) {
    recorded.append({title, text});
    notices.append({title, text});
    return;
  }
  auto* box = new QMessageBox(QMessageBox::NoIcon, title,
                              QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), QMessageBox::Ok,
                              parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

bool MessageBox::ask(QWidget* parent, const QString& title, const QString& text) {
  if (recording) {
    recorded.append({title, text});
    return !answers.isEmpty() && answers.takeFirst();
  }
  QMessageBox box(QMessageBox::Question, title, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MessageBox::setNextAnswer(bool yes) { answers.append(yes); }

void MessageBox::startRecording() {
  recording = true;
  recorded.clear();
  notices.clear();
}

void MessageBox::stopRecording() {
  recording = false;
  answers.clear();
}

QList<MessageBox::Shown> MessageBox::takeRecorded() {
  QList<Shown> out;
  out.swap(recorded);
  return out;
}

bool MessageBox::wasNotice(const Shown& shown) { return notices.contains(shown); }
