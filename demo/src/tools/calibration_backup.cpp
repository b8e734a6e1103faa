#include "tools/calibration_backup.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <optional>

#include "forms/file_choice.h"
#include "forms/message_box.h"
#include "panels/eeprom_7741.h"
#include "panels/iom_panel.h"

namespace calibration_backup {

namespace {
constexpr std::int16_t k7741 = 7741;
constexpr std::int16_t k7746 = 7746;
constexpr int kBridgeChannels = 4;
// The strain-gauge panel's own save waits this long per try.
constexpr std::int32_t k7746TimeoutMs = 100;
const QString kSaveTitle = QStringLiteral("Save calibration");
const QString kRestoreTitle = QStringLiteral("Restore calibration");
const QString kFilter = QStringLiteral("Calibration backups (*.json)");

struct Bridge {
  double offset = 0, scale = 1, tare = 0;
  bool operator==(const Bridge&) const = default;
};
using Bridges = std::array<Bridge, kBridgeChannels>;

QString versionText(std::int16_t word) {
  const auto w = static_cast<std::uint16_t>(word);
  return QStringLiteral("%1.%2").arg(w >> 8).arg(w & 0xFF, 2, 10, QLatin1Char('0'));
}

// ---- The module's calibration, through the link ----------------------------------

// The 85 bytes in one transaction, as the analog panel reads them.
std::optional<eeprom_7741::Image> readImage(IomPanel& panel) {
  eeprom_7741::Image image{};
  const std::uint32_t rc = panel.link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    for (int a = 0; a < eeprom_7741::kImageBytes; ++a)
      api.Sched7741_ReadEeprom(h, panel.MyIomPort(), static_cast<std::uint8_t>(a), &image[static_cast<std::size_t>(a)]);
  });
  if (!MmLink::answered(rc)) return std::nullopt;
  return image;
}

// One byte as the analog panel's write sends it.
bool writeByte(IomPanel& panel, int address, std::uint8_t value) {
  MmLink& link = panel.link();
  if (link.silent()) return false;
  return MmLink::answered(link.noteAnswer(link.api().M7741_WriteEeprom(static_cast<std::uint32_t>(link.hbd()),
                                                                       panel.MyIomPort(), MmLink::kTimeoutMs,
                                                                       static_cast<std::uint8_t>(address), value,
                                                                       MmLink::kRetries)));
}

Bridges readBridges(IomPanel& panel) {
  const DriverApi& api = panel.link().api();
  const auto hbd = static_cast<std::uint32_t>(panel.link().hbd());
  Bridges b;
  for (std::uint8_t c = 0; c < kBridgeChannels; ++c)
    b[c] = {api.M7746_GetOffset(hbd, panel.MyIomPort(), c), api.M7746_GetScale(hbd, panel.MyIomPort(), c),
            api.M7746_GetTare(hbd, panel.MyIomPort(), c)};
  return b;
}

// ---- Files ------------------------------------------------------------------------------

std::optional<QJsonObject> readFile(QWidget* parent, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageBox::show(parent, kRestoreTitle, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  if (!doc.isObject() || !doc.object().contains(QStringLiteral("model"))) {
    MessageBox::show(parent, kRestoreTitle, QStringLiteral("%1 is not a calibration backup.").arg(path));
    return std::nullopt;
  }
  return doc.object();
}

std::optional<eeprom_7741::Image> imageOf(const QJsonObject& backup) {
  const QJsonArray bytes = backup.value(QStringLiteral("eeprom")).toArray();
  if (bytes.size() != eeprom_7741::kImageBytes) return std::nullopt;
  eeprom_7741::Image image{};
  for (int a = 0; a < eeprom_7741::kImageBytes; ++a) {
    const int v = bytes[a].toInt(-1);
    if (v < 0 || v > 255) return std::nullopt;
    image[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(v);
  }
  return image;
}

std::optional<Bridges> bridgesOf(const QJsonObject& backup) {
  const QJsonArray channels = backup.value(QStringLiteral("channels")).toArray();
  if (channels.size() != kBridgeChannels) return std::nullopt;
  Bridges b;
  for (int c = 0; c < kBridgeChannels; ++c) {
    const QJsonObject o = channels[c].toObject();
    for (const char* key : {"offset", "scale", "tare"})
      if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
    b[static_cast<std::size_t>(c)] = {o[QStringLiteral("offset")].toDouble(), o[QStringLiteral("scale")].toDouble(),
                                      o[QStringLiteral("tare")].toDouble()};
  }
  return b;
}

// ---- Restores ------------------------------------------------------------------------------

void restore7741(IomPanel& panel, const QJsonObject& backup, const QString& path) {
  const std::optional<eeprom_7741::Image> wanted = imageOf(backup);
  if (!wanted) {
    MessageBox::show(&panel, kRestoreTitle, QStringLiteral("%1 holds no EEPROM image of 85 bytes.").arg(path));
    return;
  }
  const std::optional<eeprom_7741::Image> old = readImage(panel);
  if (!old) {
    MessageBox::show(&panel, kRestoreTitle, QStringLiteral("Cannot read the module's EEPROM: nothing was written."));
    return;
  }
  eeprom_7741::Image next = *wanted;
  next[eeprom_7741::kChecksumAddress] = eeprom_7741::checksum(next);
  QStringList changes;
  for (const eeprom_7741::Field& field : eeprom_7741::fields())
    if (eeprom_7741::stored(field, *old) != eeprom_7741::stored(field, next))
      changes << QStringLiteral("%1: %2 -> %3")
                     .arg(QLatin1String(field.label), eeprom_7741::show(field, *old), eeprom_7741::show(field, next));
  int bytes = 0;
  for (int a = 0; a < eeprom_7741::kImageBytes; ++a) bytes += next[static_cast<std::size_t>(a)] != (*old)[static_cast<std::size_t>(a)];
  if (bytes == 0) {
    MessageBox::show(&panel, kRestoreTitle, QStringLiteral("The module already holds this calibration."));
    return;
  }
  if (changes.isEmpty()) changes << QStringLiteral("bytes that no field shows");
  if (!MessageBox::ask(&panel, kRestoreTitle,
                       QStringLiteral("Against the module, %1 changes:\r\n%2\r\n%3 bytes would be written. Restore?")
                           .arg(path, changes.join(QStringLiteral("\r\n")))
                           .arg(bytes)))
    return;
  // Ascending, the checksum last: a write that fails stops, and a
  // half-written image keeps a checksum that shows it.
  for (int a = 0; a < eeprom_7741::kImageBytes; ++a) {
    const auto at = static_cast<std::size_t>(a);
    if (next[at] == (*old)[at] || writeByte(panel, a, next[at])) continue;
    MessageBox::show(&panel, kRestoreTitle,
                     QStringLiteral("Writing EEPROM byte %1 failed; it and the bytes after it were not written.").arg(a));
    return;
  }
  if (auto* read = panel.findChild<QAbstractButton*>(QStringLiteral("BtnReadEeprom"))) read->click();
  const bool reset = MessageBox::ask(
      &panel, kRestoreTitle,
      QStringLiteral("The calibration is in the module's EEPROM. The driver reads it only when it registers the "
                     "module, so the readings keep the old calibration until the module is reset.\r\nReset the module now?"));
  if (reset && panel.BtnReset() != nullptr) panel.BtnReset()->click();
}

void restore7746(IomPanel& panel, const QJsonObject& backup, const QString& path) {
  const std::optional<Bridges> wanted = bridgesOf(backup);
  if (!wanted) {
    MessageBox::show(&panel, kRestoreTitle, QStringLiteral("%1 holds no calibrations of 4 channels.").arg(path));
    return;
  }
  const Bridges old = readBridges(panel);
  QStringList changes;
  std::vector<int> channels;
  for (int c = 0; c < kBridgeChannels; ++c) {
    const Bridge& o = old[static_cast<std::size_t>(c)];
    const Bridge& n = (*wanted)[static_cast<std::size_t>(c)];
    if (o == n) continue;
    channels.push_back(c);
    // Only what changes is listed.
    QStringList fields;
    const auto change = [&fields](const char* name, double from, double to) {
      if (from != to) fields << QStringLiteral("%1 %2 -> %3").arg(QLatin1String(name)).arg(from, 0, 'g', 10).arg(to, 0, 'g', 10);
    };
    change("offset", o.offset, n.offset);
    change("scale", o.scale, n.scale);
    change("tare", o.tare, n.tare);
    changes << QStringLiteral("CH %1: ").arg(c) + fields.join(QStringLiteral(", "));
  }
  if (channels.empty()) {
    MessageBox::show(&panel, kRestoreTitle, QStringLiteral("The module already holds this calibration."));
    return;
  }
  if (!MessageBox::ask(&panel, kRestoreTitle,
                       QStringLiteral("Against the module, %1 changes:\r\n%2\r\nRestore and save these channels?")
                           .arg(path, changes.join(QStringLiteral("\r\n")))))
    return;
  const DriverApi& api = panel.link().api();
  const auto hbd = static_cast<std::uint32_t>(panel.link().hbd());
  for (int c : channels) {
    const Bridge& n = (*wanted)[static_cast<std::size_t>(c)];
    const auto ch = static_cast<std::uint8_t>(c);
    std::uint32_t rc = api.M7746_SetCalibrations(hbd, panel.MyIomPort(), ch, n.offset, n.scale, n.tare);
    if (rc == 0) rc = api.M7746_SaveCalibrations(hbd, panel.MyIomPort(), k7746TimeoutMs, ch);
    if (rc != 0) {
      MessageBox::show(&panel, kRestoreTitle,
                       QStringLiteral("Saving CH %1 failed (0x%2); it and the channels after it were not saved.")
                           .arg(c)
                           .arg(rc, 0, 16) +
                           QStringLiteral("\r\n") + status::describe(api, rc));
      return;
    }
  }
  // The panel takes the calibrations back from the module as its own "Restore" does.
  if (auto* reread = panel.findChild<QAbstractButton*>(QStringLiteral("btnCalRestore"))) reread->click();
  MessageBox::show(&panel, kRestoreTitle,
                   (channels.size() == 1 ? QStringLiteral("1 channel restored and saved in the module.")
                                         : QStringLiteral("%1 channels restored and saved in the module.").arg(channels.size())));
}

}  // namespace

bool supports(std::int16_t model) { return model == k7741 || model == k7746; }

void addMenuEntries(IomPanel& panel, std::int16_t model, const QString& mmAddress) {
  if (!supports(model)) return;
  QMenu& menu = panel.contextMenu();
  QAction* saveEntry = menu.addAction(QStringLiteral("&Save calibration ..."));
  saveEntry->setObjectName(QStringLiteral("MnuPanelSaveCal"));
  QAction* restoreEntry = menu.addAction(QStringLiteral("&Restore calibration ..."));
  restoreEntry->setObjectName(QStringLiteral("MnuPanelRestoreCal"));
  IomPanel* target = &panel;
  QObject::connect(saveEntry, &QAction::triggered, &panel, [target, model, mmAddress] {
    const QString suggestion = QStringLiteral("%1-%2-port%3.json").arg(model).arg(mmAddress).arg(target->MyIomPort());
    const QString path = FileChoice::save(target, kSaveTitle, suggestion, kFilter);
    if (!path.isEmpty()) save(*target, model, mmAddress, path);
  });
  QObject::connect(restoreEntry, &QAction::triggered, &panel, [target, model] {
    const QString path = FileChoice::open(target, kRestoreTitle, kFilter);
    if (!path.isEmpty()) restore(*target, model, path);
  });
}

void save(IomPanel& panel, std::int16_t model, const QString& mmAddress, const QString& path) {
  QJsonObject backup{{QStringLiteral("model"), model},
                     {QStringLiteral("mm"), mmAddress},
                     {QStringLiteral("port"), panel.MyIomPort()},
                     {QStringLiteral("firmware"), versionText(panel.link().GetVersion(panel.MyIomPort()))},
                     {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
  if (model == k7741) {
    const std::optional<eeprom_7741::Image> image = readImage(panel);
    if (!image) {
      MessageBox::show(&panel, kSaveTitle, QStringLiteral("Cannot read the module's EEPROM: nothing was saved."));
      return;
    }
    QJsonArray bytes;
    for (std::uint8_t b : *image) bytes.append(b);
    QJsonObject shown;
    for (const eeprom_7741::Field& field : eeprom_7741::fields())
      shown[QLatin1String(field.label)] = eeprom_7741::show(field, *image);
    backup[QStringLiteral("eeprom")] = bytes;
    backup[QStringLiteral("fields")] = shown;
  } else {
    QJsonArray channels;
    for (const Bridge& b : readBridges(panel))
      channels.append(QJsonObject{{QStringLiteral("offset"), b.offset}, {QStringLiteral("scale"), b.scale},
                                  {QStringLiteral("tare"), b.tare}});
    backup[QStringLiteral("channels")] = channels;
  }
  QFile file(path);
  const QByteArray text = QJsonDocument(backup).toJson();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
    MessageBox::show(&panel, kSaveTitle, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void restore(IomPanel& panel, std::int16_t model, const QString& path) {
  const std::optional<QJsonObject> backup = readFile(&panel, path);
  if (!backup) return;
  const int fileModel = backup->value(QStringLiteral("model")).toInt();
  if (fileModel != model) {
    MessageBox::show(&panel, kRestoreTitle,
                     QStringLiteral("%1 holds the calibration of a %2; this module is a %3. Nothing was written.")
                         .arg(path)
                         .arg(fileModel)
                         .arg(model));
    return;
  }
  if (model == k7741) {
    restore7741(panel, *backup, path);
  } else {
    restore7746(panel, *backup, path);
  }
}

}  // namespace calibration_backup
