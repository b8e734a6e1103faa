// Pictures of the main window for the reader of the change notes: tiled
// panels, the Window menu over them, and the panels of a silent MM greyed.
// Each picture is also checked for what it must show. They are written to
// shots/ beside the build's preset folders.
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "gui_support.h"
#include "panels/iom_panel.h"

using namespace gui_test;

namespace {
constexpr int kAnalog = 0, kRelay = 1, kDigital = 2;

QString shot(const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../shots"));
  dir.mkpath(QStringLiteral("."));
  return dir.absoluteFilePath(name);
}
}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Rack> rack;
  std::unique_ptr<App> app;
  Frm7705* mm = nullptr;

 private slots:
  void init() {
    q7700sim::ModuleConfig analog = module(kAnalog, 7741);
    analog.settings = {{"ain0", "tc K 500.0"}, {"noise", "0"}};
    rack = std::make_unique<Rack>(std::vector{mmAt(0, {analog, module(kRelay, 7785), module(kDigital, 7723)})});
    app = std::make_unique<App>();
    mm = app->startOn(0);
    QVERIFY(mm != nullptr);
    app->tick();
    app->main->showNormal();
    app->main->resize(1600, 1000);
    for (int port : {kAnalog, kRelay, kDigital}) mm->TogIomVisible(port);
    app->tick();
  }
  void cleanup() {
    app.reset();
    rack.reset();
  }

  void tiledAndTheWindowMenu() {
    control<QAction>(app->main.get(), QStringLiteral("MnuWindowTile"))->trigger();
    QCoreApplication::processEvents();
    QImage tiled = app->main->grab().toImage();
    QVERIFY(tiled.save(shot(QStringLiteral("tile.png"))));

    auto* menu = control<QMenu>(app->main.get(), QStringLiteral("MnuWindow"));
    menu->popup(app->main->mapToGlobal(QPoint(60, 40)));
    QCoreApplication::processEvents();
    int listed = 0;
    for (QAction* a : menu->actions()) listed += a->objectName().startsWith(QStringLiteral("MnuWindowItem"));
    QCOMPARE(listed, 4);  // the MM panel and its three module panels
    QPainter painter(&tiled);
    painter.drawPixmap(QPoint(60, 40), menu->grab());
    painter.end();
    menu->hide();
    QVERIFY(tiled.save(shot(QStringLiteral("window-menu.png"))));
  }

  void aSilentMmsPanelsGreyed() {
    control<QAction>(app->main.get(), QStringLiteral("MnuWindowTile"))->trigger();
    rack->mm(0).setOffline(true);
    app->tick();  // one time-out
    for (int port : {kAnalog, kRelay, kDigital}) QVERIFY(mm->iomPanel(port)->stale());
    QCoreApplication::processEvents();
    QVERIFY(app->main->grab().save(shot(QStringLiteral("stale.png"))));
  }
};

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
