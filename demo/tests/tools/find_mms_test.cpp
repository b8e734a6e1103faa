// "File > Find MMs ...": a sweep of a loopback /24 with three simulated MMs
// lists each with its firmware and modules, sends every MM nothing that
// changes it (no reset, no registration, no flag clear), closes its own
// sessions (a second sweep finds the same), can be cancelled, refuses a text
// that names no /24, and opens the chosen MM as "Open MM" would. The sweep of
// the application's default network runs only inside the private namespace.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <set>

#include "gui_support.h"
#include "quick_silence.h"
#include "tools/frm_find_mms.h"

using namespace gui_test;

namespace {
constexpr int kSweepMs = 30000;
constexpr std::uint8_t kMmReset = 0xF1;
constexpr std::uint8_t kClearStatus = 0xF2;

QString networkOf(const QString& address) { return address.left(address.lastIndexOf(QLatin1Char('.'))) + ".0/24"; }

// The commands of every MM frame (port byte 0xFF, or the first frame's port
// byte with its top bit set) a datagram holds.
std::vector<std::uint8_t> mmCommands(const q7700sim::Bytes& datagram) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (at + 2 <= datagram.size()) {
    const bool mm = at == 0 ? (datagram[0] & 0x80) != 0 : datagram[at] == 0xFF;
    const std::size_t length = datagram[at + 1];
    if (length < 3 || at + length > datagram.size()) break;
    if (mm) out.insert(out.end(), datagram.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       datagram.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return out;
}
}  // namespace

class FindMmsTest : public QObject {
  Q_OBJECT

  // Addresses where no simulated MM stands time out in milliseconds.
  ManualClock clock;

  // The application with no MM open (its first "Open MM" cancelled), the
  // MMs of rack the only ones that answer.
  std::unique_ptr<App> startWithoutMm(const Rack& rack, const QString& firstAddress = QStringLiteral("10.10.10.3")) {
    QuickSilence::answeringOnly(rack.addresses);
    auto app = std::make_unique<App>(QuickSilence::table(), clock, firstAddress);
    auto answer = DialogAnswer::cancel();
    app->start(*answer);
    return app;
  }
  FrmFindMms* openWindow(App& app) {
    auto* action = app.main->findChild<QAction*>(QStringLiteral("MnuFileFindMms"));
    if (action == nullptr) return nullptr;
    action->trigger();
    return app.main->findMmsWindow();
  }
  // Types network into the window and sweeps it to the end.
  void sweep(FrmFindMms& window, const QString& network) {
    auto* box = control<QLineEdit>(&window, QStringLiteral("TxtNetwork"));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, network);
    QTest::mouseClick(control<QPushButton>(&window, QStringLiteral("BtnFind")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.finder().running(), kSweepMs);
  }
  static QStringList rows(FrmFindMms& window) {
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("LstFound"));
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      out << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
    }
    out.sort();
    return out;
  }

 private slots:
  void cleanup() { QuickSilence::reset(); }
  void theNetworkTextNamesA24_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");  // empty: refused
    QTest::newRow("network/24") << "10.10.10.0/24" << "10.10.10.";
    QTest::newRow("three bytes") << "192.168.7" << "192.168.7.";
    QTest::newRow("an address in it") << " 127.4.5.77 " << "127.4.5.";
    QTest::newRow("another prefix length") << "10.10.0.0/16" << "";
    QTest::newRow("byte above 255") << "10.256.10.0/24" << "";
    QTest::newRow("two bytes") << "10.10" << "";
    QTest::newRow("empty byte") << "10..10.0" << "";
    QTest::newRow("words") << "my network" << "";
  }
  void theNetworkTextNamesA24() {
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QCOMPARE(mm_finder::network(text).value_or(QString()), prefix);
  }

  void aLoopbackSweepListsTheThreeMmsAndChangesNone() {
    q7700sim::MmConfig first = mmAt(0, {module(0, 7741, 0x0102), module(3, 7785, 0x0100)});
    q7700sim::MmConfig second = mmAt(1, {module(1, 7723, 0x0102)});
    second.firmware = 0x0107;
    q7700sim::MmConfig third = mmAt(2);
    Rack rack({first, second, third});
    Traffic traffic(*rack.sim);
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    QCOMPARE(control<QLineEdit>(window, QStringLiteral("TxtNetwork"))->text(), QStringLiteral("10.10.10.0/24"));

    const QStringList expected{loopback(0) + " | 1.05 | 0:7741 v1.02, 3:7785 v1.00",
                               loopback(1) + " | 1.07 | 1:7723 v1.02", loopback(2) + " | 1.05 | "};
    sweep(*window, networkOf(loopback(0)));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(rows(*window), expected);
    QCOMPARE(window->finder().done(), 254);
    QCOMPARE(control<QProgressBar>(window, QStringLiteral("PrgFind"))->value(), 254);
    QCOMPARE(control<QLabel>(window, QStringLiteral("LblFindStatus"))->text(),
             QStringLiteral("254 of 254 addresses asked, 3 MMs found"));

    for (int i = 0; i < 3; ++i) QVERIFY(traffic.countTo(loopback(i)) >= 1);
    for (const q7700sim::Bytes& datagram : traffic.datagrams()) {
      const std::vector<std::uint8_t> mm = mmCommands(datagram);
      QVERIFY2(std::find(mm.begin(), mm.end(), kMmReset) == mm.end(), "an MM was told to reset");
    }
    QVERIFY2(!traffic.sawCommand({0x04, kClearStatus}), "a status flag was cleared");
    QCOMPARE(app->main->mmCount(), 0);

    // Its sessions were closed: the same sweep opens them again.
    traffic.clear();
    sweep(*window, networkOf(loopback(0)));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(rows(*window), expected);
    QVERIFY(app->messages().isEmpty());
  }

  void theChosenMmOpensAsOpenMmWould() {
    Rack rack({mmAt(0, {module(2, 7729)}), mmAt(1, {module(4, 7727)})});
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    sweep(*window, networkOf(loopback(0)));
    if (QTest::currentTestFailed()) return;
    auto* list = control<QTreeWidget>(window, QStringLiteral("LstFound"));
    QCOMPARE(list->topLevelItemCount(), 2);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == loopback(1)) list->setCurrentItem(list->topLevelItem(i));
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnOpen")), Qt::LeftButton);
    QCOMPARE(app->main->mmCount(), 1);
    QCOMPARE(app->panel()->caption(), QStringLiteral("7705 #0 [%1]").arg(loopback(1)));
    // The list marks the MM the application has open now, and only it.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = list->topLevelItem(i);
      QCOMPARE(row->text(FrmFindMms::kOpenColumn),
               row->text(0) == loopback(1) ? QStringLiteral("open") : QString());
    }
    // Every column is as wide as its widest text.
    for (int c = 0; c < list->columnCount(); ++c)
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        QVERIFY2(list->header()->sectionSize(c) >= list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(c)),
                 qPrintable(list->topLevelItem(i)->text(c)));
    app->tick();
    QVERIFY(app->panel()->iomPanel(4) != nullptr);
    // Opened twice, it is refused as "Open MM" refuses it.
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnOpen")), Qt::LeftButton);
    QCOMPARE(app->main->mmCount(), 1);
    QCOMPARE(app->messages(), (QList<MessageBox::Shown>{
                                  {QStringLiteral("Error"), QStringLiteral("MM at %1 is already in use.").arg(loopback(1))}}));
  }

  void cancelStopsTheSweepAndFreesItsSessions() {
    Rack rack({mmAt(0), mmAt(200)});
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    QSignalSpy finished(&window->finder(), &MmFinder::finished);
    auto* box = control<QLineEdit>(window, QStringLiteral("TxtNetwork"));
    box->setText(networkOf(loopback(0)));
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnFind")), Qt::LeftButton);
    QTRY_VERIFY(window->finder().done() >= 1);
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnCancel")), Qt::LeftButton);
    QVERIFY(!window->finder().running());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.front().front().toBool(), true);
    QVERIFY(window->finder().done() < 254);
    QVERIFY(control<QLabel>(window, QStringLiteral("LblFindStatus"))->text().endsWith(QStringLiteral("(cancelled)")));
    QVERIFY(control<QPushButton>(window, QStringLiteral("BtnFind"))->isEnabled());
    QVERIFY(!control<QPushButton>(window, QStringLiteral("BtnCancel"))->isEnabled());

    sweep(*window, networkOf(loopback(0)));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(rows(*window).size(), 2);
  }

  void closingTheApplicationEndsTheSweepFirst() {
    Rack rack({mmAt(0)});
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    control<QLineEdit>(window, QStringLiteral("TxtNetwork"))->setText(networkOf(loopback(0)));
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnFind")), Qt::LeftButton);
    QTRY_VERIFY(window->finder().done() >= 1);
    QVERIFY(window->finder().running());
    app->close();  // the driver closes after the probes out have come home
    QVERIFY(!window->finder().running());
    app.reset();
  }

  void aTextThatNamesNoNetworkSendsNothing() {
    Rack rack({mmAt(0)});
    Traffic traffic(*rack.sim);
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    control<QLineEdit>(window, QStringLiteral("TxtNetwork"))->setText(QStringLiteral("127.0.0.0/8"));
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnFind")), Qt::LeftButton);
    QVERIFY(!window->finder().running());
    QCOMPARE(app->messages(),
             (QList<MessageBox::Shown>{{QStringLiteral("Find MMs"),
                                        QStringLiteral("\"127.0.0.0/8\" names no /24 network: type it as 10.10.10.0/24.")}}));
    QTest::qWait(50);
    QCOMPARE(traffic.datagrams().size(), std::size_t{0});
  }

  void theDefaultNetworkInsideThePrivateNamespace() {
    if (!q7700sim::testing::privateNetworkAvailable())
      QSKIP("needs the private network namespace of scripts/test.sh (10.10.10.0/24 on loopback)");
    q7700sim::MmConfig a;
    a.address = "10.10.10.3";
    a.modules = {module(0, 7741, 0x0102)};
    q7700sim::MmConfig b;
    b.address = "10.10.10.200";
    Rack rack({a, b});
    auto app = startWithoutMm(rack);
    FrmFindMms* window = openWindow(*app);
    QVERIFY(window != nullptr);
    // The first suggestion, swept as it stands.
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("BtnFind")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->finder().running(), kSweepMs);
    QCOMPARE(rows(*window), (QStringList{"10.10.10.200 | 1.05 | ", "10.10.10.3 | 1.05 | 0:7741 v1.02"}));
  }
};

QTEST_MAIN(FindMmsTest)
#include "find_mms_test.moc"
