#include "tools/mm_finder.h"

#include <QStringList>

#include "link/mm_link.h"

namespace mm_finder {

namespace {
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;  // 0 names the network and 255 is its broadcast address
constexpr int kPorts = 16;
}  // namespace

std::optional<QString> network(const QString& text) {
  QString t = text.trimmed();
  if (t.endsWith(QLatin1String("/24"))) t.chop(3);
  const QStringList parts = t.split(QLatin1Char('.'));
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  for (const QString& part : parts) {
    bool ok = false;
    const int byte = part.toInt(&ok);
    if (!ok || part.isEmpty() || part.size() > 3 || byte < 0 || byte > 255) return std::nullopt;
  }
  return parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');
}

QString version(std::uint16_t word) {
  return QStringLiteral("%1.%2").arg(word >> 8).arg(word & 0xFF, 2, 10, QLatin1Char('0'));
}

QString modules(const Found& found) {
  QStringList ports;
  for (int p = 0; p < kPorts; ++p) {
    if ((found.links >> p & 1) == 0) continue;
    const auto at = static_cast<std::size_t>(p);
    ports << QStringLiteral("%1:%2 v%3").arg(p).arg(found.productIds[at]).arg(version(found.versions[at]));
  }
  return ports.join(QStringLiteral(", "));
}

}  // namespace mm_finder

using mm_finder::Found;

MmFinder::MmFinder(Driver& driver, int firstSession, int sessions, QObject* parent)
    : QObject(parent), driver_(driver) {
  for (int i = 0; i < sessions; ++i) probes_.push_back({firstSession + i, {}, nullptr});
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &MmFinder::step);
}

MmFinder::~MmFinder() {
  for (Probe& probe : probes_) {
    if (probe.h == nullptr) continue;
    driver_.api().SchedExecuteWait(probe.h);
    complete(probe);
  }
}

bool MmFinder::start(const QString& prefix) {
  if (running()) return false;
  addresses_.clear();
  for (int host = mm_finder::kFirstHost; host <= mm_finder::kLastHost; ++host)
    addresses_.push_back(prefix + QString::number(host));
  next_ = 0;
  done_ = 0;
  cancelled_ = false;
  found_.clear();
  timer_.start();
  emit progress(0, total());
  return true;
}

void MmFinder::cancel() {
  if (!running()) return;
  cancelled_ = true;
  for (Probe& probe : probes_) {
    if (probe.h == nullptr) continue;
    driver_.api().SchedExecuteWait(probe.h);
    complete(probe);
  }
  finish(true);
}

void MmFinder::step() {
  const DriverApi& api = driver_.api();
  bool busy = false;
  bool launched = false;
  for (Probe& probe : probes_) {
    if (probe.h != nullptr && api.SchedExecuteIsResponded(probe.h) != Q77_ERR_PENDING) complete(probe);
    if (probe.h == nullptr && !launched && next_ < addresses_.size()) {
      launched = true;  // one start per step bounds the rate
      const QString address = addresses_[next_++];
      if (!launch(probe, address)) {
        ++done_;
        emit progress(done_, total());
      }
    }
    busy = busy || probe.h != nullptr;
  }
  if (!busy && next_ >= addresses_.size()) finish(false);
}

bool MmFinder::launch(Probe& probe, const QString& address) {
  const DriverApi& api = driver_.api();
  const QByteArray dotted = address.toLatin1();
  if (api.BoardOpen(static_cast<std::uint32_t>(probe.hbd), "0", dotted.constData()) != 0) return false;
  // One try: an MM that is there answers a no-op at once.
  Q77_HTRANSACT h = api.SchedOpen(static_cast<std::uint32_t>(probe.hbd), 0);
  if (h != nullptr) {
    api.Sched7700_Nop(h, Q77_MM_PORT);
    if (api.SchedExecuteStart(h, kTimeoutMs) == Q77_ERR_NONE) {
      probe.h = h;
      probe.address = address;
      return true;
    }
    api.SchedExecuteFinish(h, nullptr);
  }
  api.BoardClose(static_cast<std::uint32_t>(probe.hbd));
  return false;
}

void MmFinder::complete(Probe& probe) {
  const DriverApi& api = driver_.api();
  const std::uint32_t rc = api.SchedExecuteFinish(probe.h, nullptr);
  probe.h = nullptr;
  // Also an MM that reports its reset flag answers.
  if (MmLink::answered(rc) && !cancelled_) {
    Found found;
    found.address = probe.address;
    describe(probe.hbd, found);
    found_.push_back(found);
    emit answered(found_.back());
  }
  api.BoardClose(static_cast<std::uint32_t>(probe.hbd));
  ++done_;
  emit progress(done_, total());
}

void MmFinder::describe(int hbd, Found& found) {
  const DriverApi& api = driver_.api();
  const auto session = static_cast<std::uint32_t>(hbd);
  Q77_HTRANSACT h = api.SchedOpen(session, 1);
  api.Sched7700_GetFirmwareVersion(h, Q77_MM_PORT, &found.firmware);
  api.Sched7705_GetLinkStatus(h, &found.links);
  if (!MmLink::answered(api.SchedExecute(h, kTimeoutMs, nullptr))) return;
  if (found.links == 0) return;
  h = api.SchedOpen(session, 1);
  for (int p = 0; p < mm_finder::kPorts; ++p) {
    if ((found.links >> p & 1) == 0) continue;
    const auto at = static_cast<std::size_t>(p);
    api.Sched7700_IomGetProductID(h, static_cast<std::uint8_t>(p), &found.productIds[at]);
    api.Sched7700_GetFirmwareVersion(h, static_cast<std::uint8_t>(p), &found.versions[at]);
  }
  // A module that does not answer its MM leaves its entries at 0.
  api.SchedExecute(h, kTimeoutMs, nullptr);
}

void MmFinder::finish(bool cancelled) {
  timer_.stop();
  emit finished(cancelled);
}
