#include "forms/app_icon.h"

#include <QPainter>
#include <QPixmap>

#include "forms/colours.h"

namespace app_icon {

namespace {
QPixmap drawn(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours::blue);
  painter.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
  // Two rows of port squares, as on the MM's picture.
  painter.setBrush(colours::red);
  const qreal port = size / 6.0;
  for (int row = 0; row < 2; ++row)
    painter.drawRect(QRectF(size / 8.0 + row * (size - 2 * size / 8.0 - port), size / 8.0, port, port));
  painter.setPen(colours::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(size * 3 / 8);
  painter.setFont(font);
  painter.drawText(QRectF(0, size / 3.0, size, size * 2 / 3.0), Qt::AlignCenter, QStringLiteral("77"));
  return pixmap;
}
}  // namespace

QIcon icon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(drawn(size));
  return icon;
}

}  // namespace app_icon
