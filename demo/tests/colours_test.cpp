// The colours the panels give their buttons are drawn exactly under every
// style the toolkit offers, and the system face brings back the style's look.
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

#include "forms/colours.h"

class ColoursTest : public QObject {
  Q_OBJECT
 private slots:
  void buttonFacesUnderEveryStyle_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("face");
    for (const QString& style : QStyleFactory::keys()) {
      QTest::newRow(qPrintable(style + QStringLiteral(" red"))) << style << colours::red;
      QTest::newRow(qPrintable(style + QStringLiteral(" cyan"))) << style << QColor(0x00, 0xFF, 0xFF);
    }
  }
  void buttonFacesUnderEveryStyle() {
    QFETCH(QString, style);
    QFETCH(QColor, face);
    std::unique_ptr<QStyle> look(QStyleFactory::create(style));
    QPushButton button(QStringLiteral("&Reset"));
    button.setStyle(look.get());
    button.resize(96, 32);
    const QImage usual = button.grab().toImage();

    colours::paintButton(&button, face, true);
    QCOMPARE(colours::buttonColour(&button), face);
    // Beside the caption, inside the border.
    const QImage painted = button.grab().toImage();
    const QPoint inside(6, painted.height() / 2);
    QCOMPARE(painted.pixelColor(inside), face);

    colours::paintButton(&button, colours::buttonFace(), true);
    QCOMPARE(colours::buttonColour(&button), colours::buttonFace());
    QCOMPARE(button.grab().toImage(), usual);
  }
};

QTEST_MAIN(ColoursTest)
#include "colours_test.moc"
