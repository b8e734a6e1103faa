// The test7700 program itself, run headless as the main-job command runs it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "gui_support.h"

using namespace gui_test;

namespace {
constexpr int kRunLimitMs = 60000;

struct Run {
  int exitCode = -1;
  QString out;
  QString err;
};

// Blocks until program ends or kRunLimitMs has passed. A run that has no normal end keeps exitCode
// at -1, so a check for 0 fails on a timeout, a failed start and a crash alike.
Run runApp(const QString& program, const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // With an inherited LD_LIBRARY_PATH the child could load a library from elsewhere, and the moved
  // program below would no longer be without one.
  env.remove(QStringLiteral("LD_LIBRARY_PATH"));
  process.setProcessEnvironment(env);
  process.start(program, args);
  Run run;
  if (!process.waitForFinished(kRunLimitMs)) {
    process.kill();
    // The second wait lets the killed child end before the QProcess is destroyed.
    process.waitForFinished();
    run.err = QStringLiteral("did not finish");
    return run;
  }
  // After a crash exitCode() means nothing, so only a normal exit passes its value on.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}
}  // namespace

class AppProcessTest : public QObject {
  Q_OBJECT
 private slots:
  void screenshotShowsTheRack() {
    Rack rack({mmAt(0, {module(2, 7785)})});
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("main.png"));
    const Run run = runApp(QStringLiteral(TEST7700_EXE),
                           {QStringLiteral("--first-address"), loopback(0), QStringLiteral("--screenshot"), shot});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out.trimmed(), shot);
    // Recorded message boxes reach standard error as lines starting with "message", as the next
    // test shows, so their absence means the start-up raised none.
    QVERIFY2(!run.err.contains(QStringLiteral("message")), qPrintable(run.err));
    const QImage image(shot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 600 && image.height() >= 400);
  }

  void noLibraryBesideAMovedProgram() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/test7700"));
    QVERIFY(QFile::copy(QStringLiteral(TEST7700_EXE), program));
    const QString shot = dir.filePath(QStringLiteral("main.png"));
    // The suggested address is confirmed, but without a library nothing is sent.
    const Run run = runApp(program, {QStringLiteral("--first-address"), loopback(0), QStringLiteral("--screenshot"), shot});
    // The missing library is reported but is not fatal: the exit code stays 0 and the screenshot
    // is still written.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.err.count(QStringLiteral("message \"Error\": Can't find libq7700.so.\n")), 3);
    QCOMPARE(run.err.count(QStringLiteral("message \"Test 7700\": error = ")), 3);
    QVERIFY(QFile::exists(shot));
  }
};

QTEST_MAIN(AppProcessTest)
#include "app_process_test.moc"
