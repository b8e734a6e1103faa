// The MM panel over one simulated MM: the IOM map, port labels and error
// flags, interlocks, the network timeout, the resets and the toggles.
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "forms/colours.h"
#include "gui_support.h"
#include "panels/frm_unknown_iom.h"
#include "panels/dio_panel.h"
#include "panels/iom_panel.h"
#include "shell/frm_com_port.h"

using namespace gui_test;

namespace {
const QColor kRed(0xFF, 0, 0), kGreen(0, 0xFF, 0), kBlack(0, 0, 0), kWhite(0xFF, 0xFF, 0xFF);
}  // namespace

class MmPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
  Frm7705* mm = nullptr;

  q7700sim::MainModule& device() { return rack->mm(0); }
  QLabel* label(const char* name, int index) { return control<QLabel>(mm, indexed(name, index)); }
  QWidget* cable(int port) { return control<QWidget>(mm, indexed("Cable", port)); }

 private slots:
  void init() {
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {module(3, 7723), module(6, 7768), module(10, 7785)})});
    app = std::make_unique<App>();
    mm = app->startOn(0);
    QVERIFY(mm != nullptr);
  }
  void cleanup() {
    app.reset();
    rack.reset();
    mm = nullptr;
  }

  void pictureBeforeTheFirstScan() {
    for (int p = 0; p < 16; ++p) {
      QCOMPARE(label("LblIomPort", p)->text(), QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0')));
      QCOMPARE(background(label("LblIomPort", p)), kBlack);
      QCOMPARE(foreground(label("LblIomPort", p)), kWhite);
      QVERIFY(label("LblIomType", p)->isHidden());
      QVERIFY(cable(p)->isHidden());
    }
    for (int c = 1; c <= 4; ++c) {
      QCOMPARE(label("LblComPort", c)->text(), QStringLiteral("COM%1").arg(c));
      QCOMPARE(mm->comPanel(c)->caption(), QStringLiteral("COM%1[0]").arg(c));
      QVERIFY(!mm->comPanel(c)->formVisible());
    }
    // Interlock inputs run from 4 on the left to 0 on the right.
    for (int k = 0; k < 4; ++k) QVERIFY(label("LblInterlock", k)->x() > label("LblInterlock", k + 1)->x());
    QCOMPARE(control<QLabel>(mm, "LblVersion")->text(), QStringLiteral("1.05"));
    QCOMPARE(control<QLabel>(mm, "LblNetworkTimeout")->text(), QStringLiteral("10.0"));
    QVERIFY(mm->frame()->windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!mm->frame()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  }

  void scanFindsModulesAndMakesHiddenPanels() {
    app->tick();
    for (int p : {3, 6, 10}) {
      QVERIFY(!label("LblIomType", p)->isHidden());
      QVERIFY(!cable(p)->isHidden());
      QVERIFY(mm->iomPanel(p) != nullptr);
      QVERIFY(!mm->iomPanel(p)->formVisible());
      QCOMPARE(&mm->iomPanel(p)->link(), &mm->link());
      QCOMPARE(mm->iomPanel(p)->MyIomPort(), p);
      QCOMPARE(background(label("LblIomType", p)), colours::buttonFace());
    }
    QCOMPARE(label("LblIomType", 3)->text(), QStringLiteral("7723"));
    QCOMPARE(label("LblIomType", 10)->text(), QStringLiteral("7785"));
    QVERIFY(label("LblIomType", 0)->isHidden());
    QVERIFY(mm->iomPanel(0) == nullptr);
  }

  void modulesPluggedRemovedSwappedAndUnknown() {
    app->tick();
    QPointer<IomPanel> relay = mm->iomPanel(10);
    QPointer<IomPanel> digital = mm->iomPanel(3);

    device().plug(5, 7741);
    device().unplug(3);
    device().plug(10, 7727);  // swapped without passing through an empty port
    device().plug(7, 99);     // a model the driver does not know reads as an empty port
    app->tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(mm->iomPanel(5) != nullptr);
    QCOMPARE(label("LblIomType", 5)->text(), QStringLiteral("7741"));
    QVERIFY(mm->iomPanel(3) == nullptr);
    QVERIFY(digital.isNull());
    QVERIFY(label("LblIomType", 3)->isHidden());
    QVERIFY(cable(3)->isHidden());
    QCOMPARE(background(label("LblIomPort", 3)), kBlack);
    // A relay panel would drive the digital module with relay commands: the
    // port gets the new model's panel, and the user is told.
    QVERIFY(relay.isNull());
    QVERIFY(qobject_cast<DioPanel*>(mm->iomPanel(10)) != nullptr);
    QCOMPARE(label("LblIomType", 10)->text(), QStringLiteral("7727"));
    QVERIFY2(app->main->note().contains(QStringLiteral("port 10: model 7727 replaced model 7785")),
             qPrintable(app->main->note()));
    QVERIFY(mm->iomPanel(7) == nullptr);
    QVERIFY(label("LblIomType", 7)->isHidden());

    device().plug(3, 7723);
    app->tick();
    QVERIFY(mm->iomPanel(3) != nullptr);
    QVERIFY(!label("LblIomType", 3)->isHidden());
  }

  void productIdWithoutPanel() {
    std::array<std::int16_t, 16> types{};
    types[2] = 99;
    mm->applyIomTypes(types);
    auto* unknown = qobject_cast<FrmUnknownIom*>(mm->iomPanel(2));
    QVERIFY(unknown != nullptr);
    QCOMPARE(unknown->caption(), QStringLiteral("Warning!"));
    QCOMPARE(unknown->frame()->windowTitle(), QStringLiteral("Warning!"));
    QVERIFY(!unknown->formVisible());
    QCOMPARE(label("LblIomType", 2)->text(), QStringLiteral("????"));
    QVERIFY(!label("LblIomType", 2)->isHidden());
    QVERIFY(!cable(2)->isHidden());
    QCOMPARE(background(cable(2)), kRed);
    QVERIFY(control<QLabel>(unknown, "Label1")->font().bold());
    QCOMPARE(control<QLabel>(unknown, "Label1")->text(), QStringLiteral("Unknown IOM Type"));
  }

  void typeLabelShowsPanelAndVersion() {
    app->tick();
    QLabel* type = label("LblIomType", 3);
    QTest::mouseClick(type, Qt::LeftButton);
    QVERIFY(mm->iomPanel(3)->formVisible());
    QCOMPARE(background(type), kWhite);
    QTest::mouseClick(type, Qt::LeftButton);
    QVERIFY(!mm->iomPanel(3)->formVisible());
    QCOMPARE(background(type), colours::buttonFace());

    QTest::mousePress(type, Qt::RightButton);
    QCOMPARE(type->text(), QStringLiteral("v1.00"));
    QTest::mouseRelease(type, Qt::RightButton);
    QCOMPARE(type->text(), QStringLiteral("7723"));
  }

  void closeButtonOfAnIomPanelHidesIt() {
    app->tick();
    QTest::mouseClick(label("LblIomType", 6), Qt::LeftButton);
    QPointer<IomPanel> panel = mm->iomPanel(6);
    QVERIFY(panel->formVisible());
    panel->frame()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!panel.isNull());
    QVERIFY(!panel->formVisible());
    QCOMPARE(background(label("LblIomType", 6)), colours::buttonFace());
    QTest::mouseClick(label("LblIomType", 6), Qt::LeftButton);
    QVERIFY(panel->formVisible());
  }

  void errorFlagsTurnThePortRed_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("description");
    QTest::newRow("7723") << 3 << "0x40 = cerr\r\n";
    QTest::newRow("7768, no flag table") << 6 << "";
  }
  void errorFlagsTurnThePortRed() {
    QFETCH(int, port);
    QFETCH(QString, description);
    app->tick();
    QLabel* portLabel = label("LblIomPort", port);
    QTest::mouseClick(portLabel, Qt::LeftButton);
    QVERIFY(app->messages().isEmpty());  // no flags, no message

    // A transaction to the port fails on its communication-error flag.
    device().setStatusFlags(port, 0x40);
    QTest::mouseClick(label("LblIomType", port), Qt::RightButton);
    QCOMPARE(background(portLabel), kRed);
    QCOMPARE(foreground(portLabel), kWhite);
    app->tick();  // the registration clears the module's flag, the label stays red
    QCOMPARE(background(portLabel), kRed);

    QTest::mouseClick(portLabel, Qt::LeftButton);
    QCOMPARE(app->messages(), (QList<MessageBox::Shown>{
                                  {QStringLiteral("IOM Error Flags:"), description + "\r\nRight-click on IOM port to clear"}}));

    Traffic traffic(*rack->sim);
    QTest::mouseClick(portLabel, Qt::RightButton);
    QVERIFY(traffic.sawCommand({0x04, 0xF2, 0x40}));
    QCOMPARE(background(portLabel), kBlack);
    QTest::mouseClick(portLabel, Qt::LeftButton);
    QVERIFY(app->messages().isEmpty());
  }

  void interlocks() {
    device().setInterlocks(0x05);
    app->tick();
    for (int k = 0; k < 5; ++k) {
      const bool on = k == 0 || k == 2;
      QCOMPARE(background(label("LblInterlock", k)), on ? kGreen : kBlack);
      QCOMPARE(foreground(label("LblInterlock", k)), on ? kBlack : kWhite);
    }
  }

  void networkTimeout_data() {
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "disabled";
    QTest::newRow("5") << 5 << ".5";
    QTest::newRow("255") << 255 << "25.5";
  }
  void networkTimeout() {
    QFETCH(int, tenths);
    QFETCH(QString, text);
    control<QScrollBar>(mm, "ScrNetworkTimeout")->setValue(tenths);
    QCOMPARE(control<QLabel>(mm, "LblNetworkTimeout")->text(), text);
    QCOMPARE(int(device().watchdog()), tenths);
  }

  void mmResetFlagResendsTheWatchdog_data() {
    QTest::addColumn<int>("before");
    QTest::newRow("bar moved away from 10.0") << 50;
    QTest::newRow("bar already at 10.0") << 100;
  }
  void mmResetFlagResendsTheWatchdog() {
    QFETCH(int, before);
    auto* bar = control<QScrollBar>(mm, "ScrNetworkTimeout");
    bar->setValue(before);
    app->tick();
    Traffic traffic(*rack->sim);
    device().setStatusFlags(255, 0x80);
    app->tick();
    QCOMPARE(bar->value(), 100);
    QCOMPARE(control<QLabel>(mm, "LblNetworkTimeout")->text(), QStringLiteral("10.0"));
    QVERIFY(traffic.sawCommand({0x04, 0xF3, 100}));
    QCOMPARE(int(device().watchdog()), 100);
    QCOMPARE(device().statusFlags(255) & 0x80, 0);
    QCOMPARE(mm->link().mmStatus(), 0x80);
    app->tick();
    QCOMPARE(mm->link().mmStatus(), 0);
  }

  void networkResetClearsPortsAndSkipsPanelsWithoutReset() {
    app->tick();
    device().setStatusFlags(10, 0x40);
    QTest::mouseClick(label("LblIomType", 10), Qt::RightButton);
    QCOMPARE(background(label("LblIomPort", 10)), kRed);

    auto* reset = control<QPushButton>(mm, "BtnReset");
    const QColor face = colours::buttonColour(reset);
    Traffic traffic(*rack->sim);
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(traffic.sawCommand({0x04, 0xF3, 100}));
    QCOMPARE(colours::buttonColour(reset), face);
    for (int p = 0; p < 16; ++p) QCOMPARE(background(label("LblIomPort", p)), kBlack);
    QTest::mouseClick(label("LblIomPort", 10), Qt::LeftButton);
    QVERIFY(app->messages().isEmpty());
    app->tick();
    QVERIFY(mm->iomPanel(10) != nullptr);
  }

  void resetOfOneIomWhosePanelHasNoResetButton() {
    app->tick();
    QVERIFY(mm->iomPanel(6)->BtnReset() == nullptr);
    device().setStatusFlags(6, 0x40);
    QTest::mouseClick(label("LblIomType", 6), Qt::RightButton);
    QCOMPARE(background(label("LblIomPort", 6)), kRed);
    Traffic traffic(*rack->sim);
    mm->link().Reset(6);
    QVERIFY(traffic.sawCommand({0x03, 0xF1}));
    QVERIFY(traffic.sawCommand({0x04, 0xF2, 0x40}));
    QCOMPARE(background(label("LblIomPort", 6)), kBlack);
  }

  void comLabelsToggleTerminals() {
    QLabel* com = label("LblComPort", 2);
    QTest::mouseClick(com, Qt::LeftButton);
    QVERIFY(mm->comPanel(2)->formVisible());
    QVERIFY(!mm->comPanel(1)->formVisible());
    QCOMPARE(background(com), kWhite);
    mm->comPanel(2)->frame()->close();  // the terminal's close button hides it
    QVERIFY(!mm->comPanel(2)->formVisible());
    QCOMPARE(background(com), colours::buttonFace());
  }

  void versionReport() {
    QTest::mouseClick(control<QWidget>(mm, "Pic7705"), Qt::RightButton, {}, QPoint(90, 5));
    QCOMPARE(app->messages(),
             (QList<MessageBox::Shown>{{QStringLiteral("Version Report"), QStringLiteral("MM firmware version 1.05")}}));
  }
};

QTEST_MAIN(MmPanelTest)
#include "mm_panel_test.moc"
