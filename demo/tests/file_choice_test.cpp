// The file dialogs remember the folder of the last file chosen in any of
// them: a save dialog suggests its name there, unless it names a folder.
#include <QTest>

#include "forms/file_choice.h"

class FileChoiceTest : public QObject {
  Q_OBJECT
 private slots:
  void theLastFolderIsWhereTheNextDialogStarts() {
    QCOMPARE(FileChoice::suggestionFor(QStringLiteral("test7700.csv")), QStringLiteral("test7700.csv"));
    FileChoice::setNextName(QStringLiteral("/srv/runs/monday/log.csv"));
    QCOMPARE(FileChoice::save(nullptr, QStringLiteral("Log to CSV"), QStringLiteral("test7700.csv"), QString()),
             QStringLiteral("/srv/runs/monday/log.csv"));
    QCOMPARE(FileChoice::lastFolder(), QStringLiteral("/srv/runs/monday"));
    QCOMPARE(FileChoice::suggestionFor(QStringLiteral("chart.png")), QStringLiteral("/srv/runs/monday/chart.png"));
    QCOMPARE(FileChoice::suggestionFor(QStringLiteral("/etc/x.json")), QStringLiteral("/etc/x.json"));
    // An open dialog's choice moves it too; a cancel does not.
    FileChoice::setNextName(QStringLiteral("/srv/cal/7746.json"));
    FileChoice::open(nullptr, QStringLiteral("Restore"), QString());
    FileChoice::setNextName(QString());
    QCOMPARE(FileChoice::save(nullptr, QStringLiteral("Save image"), QStringLiteral("chart.png"), QString()), QString());
    QCOMPARE(FileChoice::lastFolder(), QStringLiteral("/srv/cal"));
  }
};

QTEST_MAIN(FileChoiceTest)
#include "file_choice_test.moc"
