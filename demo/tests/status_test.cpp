// The application's one reading of driver results: which count as done,
// which as the module having answered, which bind the IOM map and which
// carry a reset flag, over every class of code.
#include <QTest>

#include "link/driver.h"
#include "link/mm_link.h"
#include "link/status.h"

class StatusTest : public QObject {
  Q_OBJECT
 private slots:
  void everyClassIsReadOneWay_data() {
    QTest::addColumn<quint32>("rc");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("mapRead");
    QTest::addColumn<bool>("reset");
    QTest::newRow("success") << 0x000u << true << true << true << false;
    // Still on its way: nothing was written yet.
    QTest::newRow("pending") << 0x001u << false << false << false << false;
    QTest::newRow("calibration store flag") << 0x008u << false << false << false << false;
    QTest::newRow("too big") << 0x100u << false << false << false << false;
    QTest::newRow("response mismatch port 3") << 0x403u << false << false << false << false;
    QTest::newRow("no IOM port 2") << 0x602u << false << false << false << false;
    // The module did not answer its MM: its data are suspect.
    QTest::newRow("comm error port 5") << 0x805u << false << false << false << false;
    QTest::newRow("reset flag port 5") << 0x905u << false << true << false << true;
    QTest::newRow("MM reset flag") << 0x9FFu << false << true << false << true;
    QTest::newRow("time-out") << 0xA00u << false << false << false << false;
    QTest::newRow("send failed") << 0xB00u << false << false << false << false;
    QTest::newRow("model flags port 7") << 0xC07u << false << true << true << false;
    QTest::newRow("bad hbd") << 0xD01u << false << false << false << false;
  }
  void everyClassIsReadOneWay() {
    QFETCH(quint32, rc);
    QFETCH(bool, succeeded);
    QFETCH(bool, answered);
    QFETCH(bool, mapRead);
    QFETCH(bool, reset);
    QCOMPARE(status::succeeded(rc), succeeded);
    QCOMPARE(status::answered(rc), answered);
    QCOMPARE(MmLink::answered(rc), answered);
    QCOMPARE(status::mapRead(rc), mapRead);
    QCOMPARE(status::resetFlagged(rc), reset);
  }

  void portsOfPerPortCodes() {
    QCOMPARE(status::portOf(0x90Fu), std::uint8_t{15});
    QCOMPARE(status::portOf(Q77_ERR_MM_RESET), std::uint8_t{Q77_MM_PORT});
    QVERIFY(status::mmReset(Q77_ERR_MM_RESET));
    QVERIFY(!status::mmReset(0x900u));
  }

  // The words come from the library; without them the code alone is shown.
  void describeUsesTheLibrarysText() {
    DriverApi api;
    QCOMPARE(status::describe(api, 0xA00u), QStringLiteral("0xA00"));
    api.StatusText = [](std::uint32_t code) -> const char* { return code == 0x805u ? "port 5 words" : "other"; };
    QCOMPARE(status::describe(api, 0x805u), QStringLiteral("0x805: port 5 words"));
  }
};

QTEST_MAIN(StatusTest)
#include "status_test.moc"
