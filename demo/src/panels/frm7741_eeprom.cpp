// The EEPROM frame of the analog panel: the image read and shown, and the
// write of what the user edited. A field whose text is still what the last
// read showed is not parsed: its bytes are written back as the module holds
// them, since the shown texts (rounded, and for the temperature offsets on
// another scale than the typed ones) do not always read back to the same
// stored value.
#include <QLineEdit>
#include <QPushButton>

#include "forms/colours.h"
#include "forms/message_box.h"
#include "panels/frm7741.h"
#include "panels/panel_support.h"

namespace {
std::size_t at(int index) { return static_cast<std::size_t>(index); }
}  // namespace

void Frm7741::BtnReadEeprom_Click() {
  ReadAndShowEeprom();
  BtnWriteEeprom->setEnabled(true);
}

void Frm7741::ReadAndShowEeprom() {
  eeprom_7741::Image image{};
  readImage(image);
  showImage(image);
}

void Frm7741::showImage(const eeprom_7741::Image& image) {
  const std::vector<eeprom_7741::Field>& fields = eeprom_7741::fields();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    shownTexts_[k] = eeprom_7741::show(fields[k], image);
    fieldBoxes_[k]->setText(shownTexts_[k]);
    panel_support::clearRefusal(*fieldBoxes_[k]);
  }
  const std::uint8_t stored = image[at(eeprom_7741::kChecksumAddress)];
  TxtEEChecksum->setText(QString::number(stored));
  colours::paintText(TxtEEChecksum, stored == eeprom_7741::checksum(image) ? colours::black : colours::red);
}

bool Frm7741::editsAreValid() {
  const std::vector<eeprom_7741::Field>& fields = eeprom_7741::fields();
  QStringList refused;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    QLineEdit& box = *fieldBoxes_[k];
    if (box.text() == shownTexts_[k] || eeprom_7741::parse(fields[k], box.text())) {
      panel_support::clearRefusal(box);
      continue;
    }
    const QString accepted = eeprom_7741::accepted(fields[k]);
    panel_support::markRefused(box, accepted);
    refused << QStringLiteral("%1: \"%2\" (accepted: %3)").arg(QLatin1String(fields[k].label), box.text(), accepted);
  }
  if (refused.isEmpty()) return true;
  MessageBox::show(this, QStringLiteral("EEPROM"),
                   QStringLiteral("Nothing was written. Not a number, or out of range:\r\n") +
                       refused.join(QStringLiteral("\r\n")));
  return false;
}

void Frm7741::applyEdits(eeprom_7741::Image& image) const {
  const std::vector<eeprom_7741::Field>& fields = eeprom_7741::fields();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const QString text = fieldBoxes_[k]->text();
    if (text == shownTexts_[k]) continue;
    // Checked by editsAreValid just before.
    if (const auto value = eeprom_7741::parse(fields[k], text)) eeprom_7741::store(fields[k], *value, image);
  }
}

void Frm7741::BtnWriteEeprom_Click() {
  if (!editsAreValid()) return;
  const QColor face = colours::buttonColour(BtnWriteEeprom);
  colours::paintButton(BtnWriteEeprom, colours::cyan, true);

  // What the module holds now is the base: a read that fails writes nothing,
  // since its zeros are not the module's bytes.
  eeprom_7741::Image old{};
  const bool read = readImage(old);
  if (read) {
    eeprom_7741::Image next = old;
    applyEdits(next);
    next[at(eeprom_7741::kChecksumAddress)] = eeprom_7741::checksum(next);
    // Ascending, the checksum last: when a byte fails the rest is not written,
    // so a half-written image keeps a checksum that shows it.
    for (int a = 0; a < eeprom_7741::kImageBytes; ++a)
      if (next[at(a)] != old[at(a)] && !writeByte(a, next[at(a)])) break;
  }
  colours::paintButton(BtnWriteEeprom, face, false);
  // After a failed read the edits stay in their boxes to be written again.
  if (read) ReadAndShowEeprom();
}
