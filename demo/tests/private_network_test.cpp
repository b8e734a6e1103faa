// The first suggestion, 10.10.10.3, confirmed against a simulated MM there.
// Only inside the private network namespace of the test command.
#include <QTest>

#include "gui_support.h"

using namespace gui_test;

class PrivateNetworkTest : public QObject {
  Q_OBJECT
 private slots:
  void firstSuggestionReachesTheMm() {
    if (!q7700sim::testing::privateNetworkAvailable())
      QSKIP("needs the private network namespace of scripts/test.sh (10.10.10.0/24 on loopback)");
    q7700sim::MmConfig mm;
    mm.address = "10.10.10.3";
    Rack rack({mm});
    App app;
    auto answer = DialogAnswer::keep();
    app.start(*answer);
    QCOMPARE(answer->suggested(), QStringLiteral("10.10.10.3"));
    QVERIFY(app.messages().isEmpty());
    QCOMPARE(app.main->mmCount(), 1);
    QCOMPARE(app.panel()->caption(), QStringLiteral("7705 #0 [10.10.10.3]"));
    QCOMPARE(control<QLabel>(app.panel(), QStringLiteral("LblVersion"))->text(), QStringLiteral("1.05"));
  }
};

QTEST_MAIN(PrivateNetworkTest)
#include "private_network_test.moc"
