#include "panels/frm7746.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "forms/message_box.h"
#include "panels/busy_button.h"
#include "panels/frm7746_tables.h"
#include "panels/panel_support.h"

namespace {
constexpr std::uint8_t kChannelBits = 0x03;

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
}  // namespace

Frm7746::Frm7746(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7746"));
  Scale.fill(1.0);
  buildControls();
}

void Frm7746::Form_Load() {
  panel_support::fixWindow(*this);
  offerContextMenu();
  Excitation = kInitialExcitation;
  for (int i = 0; i < kChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    cmbVoltage[c]->setCurrentIndex(kInitialExcitationIndex);
    cmbVoltage_Click(i);
    cmbMode[c]->setCurrentIndex(kInitialOversampling);
    cmbMode_Click(i);
    Scale[c] = 1.0;
  }
  const Restored restored = restoreEach();
  QList<int> bad;
  for (int i = 0; i < kChannels; ++i)
    if (restored[static_cast<std::size_t>(i)] != 0) bad << i;
  if (bad.isEmpty()) return;
  // Only the channels whose record failed get defaults: the good records of
  // the others stay in the driver and in the module. A record read and found
  // bad (a blank EEPROM) is replaced; when the EEPROM could not be read, what
  // it holds may be good, and a save through the failing link would leave it
  // half written.
  for (const int i : bad) {
    const auto c = static_cast<std::uint8_t>(i);
    link().api().M7746_SetCalibrations(link().hbd(), MyIomPort(), c, 0.0, 1.0, 0.0);
    if (restored[c] == Q77_ERR_CAL_STORE) save(c);
  }
  // The warning names the module and leaves the scan of every MM running.
  MessageBox::notify(this, QStringLiteral("Warning"),
                     QStringLiteral("Cannot restore calibrations, defaults applied\r\n") + where() +
                         QStringLiteral(": ") + channelList(bad) + QStringLiteral("."));
}

QString Frm7746::where() const {
  return QStringLiteral("MM %1 port %2").arg(link().address()).arg(MyIomPort());
}

QString Frm7746::channelList(const QList<int>& channels) {
  QStringList names;
  for (const int c : channels) names << QString::number(c);
  return (channels.size() == 1 ? QStringLiteral("channel ") : QStringLiteral("channels ")) +
         names.join(QStringLiteral(", "));
}

// ---- Driver calls -------------------------------------------------------------

// The calibration routines sample for up to seconds: they run off the GUI
// thread with the MM to themselves, the window answering meanwhile.
std::uint32_t Frm7746::routine(const std::function<std::uint32_t(const DriverApi&, std::uint32_t, std::uint8_t)>& call) {
  const DriverApi& api = link().api();
  const auto hbd = static_cast<std::uint32_t>(link().hbd());
  const std::uint8_t port = MyIomPort();
  return link().exclusive([&api, hbd, port, &call] { return call(api, hbd, port); });
}

std::uint32_t Frm7746::save(std::uint8_t channel) {
  return routine([channel](const DriverApi& api, std::uint32_t hbd, std::uint8_t port) {
    return api.M7746_SaveCalibrations(hbd, port, kTimeoutMs, channel);
  });
}

std::uint32_t Frm7746::sendMode(int channel) {
  const int entry = cmbMode[static_cast<std::size_t>(channel)]->currentIndex();
  const std::uint32_t word = frm7746_tables::kOversampling[static_cast<std::size_t>(entry)].modeWord | kModeFlag;
  return link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7746_SetMode(h, MyIomPort(), static_cast<std::uint8_t>(channel), word);
  });
}

std::uint32_t Frm7746::sendExcitations() {
  return link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7746_SetVoltages(h, MyIomPort(), Excitation); });
}

Frm7746::Restored Frm7746::restoreEach() {
  Restored results{};
  for (std::uint8_t i = 0; i < kChannels; ++i)
    results[i] = routine([i](const DriverApi& api, std::uint32_t hbd, std::uint8_t port) {
      return api.M7746_RestoreCalibrations(hbd, port, kTimeoutMs, i);
    });
  return results;
}

void Frm7746::restoreAndReport() {
  const Restored restored = restoreEach();
  QStringList failed;
  for (int i = 0; i < kChannels; ++i) {
    const std::uint32_t rc = restored[static_cast<std::size_t>(i)];
    if (rc != 0) failed << QStringLiteral("channel %1: %2").arg(i).arg(status::describe(link().api(), rc));
  }
  if (failed.isEmpty()) return;
  MessageBox::notify(this, QStringLiteral("Restore"),
                     QStringLiteral("Calibrations not restored at %1:\r\n")
                             .arg(where()) +
                         failed.join(QStringLiteral("\r\n")));
}

void Frm7746::saveAll() {
  for (std::uint8_t i = 0; i < kChannels; ++i)
    save(i);
}

void Frm7746::setDefaults() {
  link().awaitRoutines();
  for (std::uint8_t i = 0; i < kChannels; ++i)
    link().api().M7746_SetCalibrations(link().hbd(), MyIomPort(), i, 0.0, 1.0, 0.0);
}

// The ppm figures take a scale read back within 0.9 .. 1.1; any other is not
// a scale of this panel's making, and 1.0 stands in for it.
void Frm7746::readCalibration() {
  link().awaitRoutines();
  const DriverApi& api = link().api();
  for (std::uint8_t i = 0; i < kChannels; ++i) {
    Offset[i] = api.M7746_GetOffset(link().hbd(), MyIomPort(), i);
    const double s = api.M7746_GetScale(link().hbd(), MyIomPort(), i);
    Scale[i] = s >= 0.9 && s <= 1.1 ? s : 1.0;
  }
}

// ---- Events ----------------------------------------------------------------------

void Frm7746::cmbVoltage_Click(int index) {
  const int code = cmbVoltage[static_cast<std::size_t>(index)]->currentIndex();
  const int shift = 2 * index;
  Excitation = static_cast<std::uint8_t>((Excitation & ~(kChannelBits << shift)) | ((code & kChannelBits) << shift));
  sendExcitations();
}

void Frm7746::cmbMode_Click(int index) {
  sendMode(index);
  LostSamples = 0;
}

void Frm7746::btnZero_Click(int index) {
  BusyButton busy(btnZero[static_cast<std::size_t>(index)]);
  const auto channel = static_cast<std::uint8_t>(index);
  routine([channel](const DriverApi& api, std::uint32_t hbd, std::uint8_t port) {
    return api.M7746_RegisterZero(hbd, port, kTimeoutMs, channel, kRegisterSamples);
  });
  readCalibration();
}

void Frm7746::btnScale_Click(int index) {
  BusyButton busy(btnScale[static_cast<std::size_t>(index)]);
  const auto channel = static_cast<std::uint8_t>(index);
  routine([channel](const DriverApi& api, std::uint32_t hbd, std::uint8_t port) {
    return api.M7746_RegisterSpan(hbd, port, kTimeoutMs, channel, kRegisterSamples, kSpan);
  });
  readCalibration();
}

void Frm7746::btnTare_Click(int index) {
  BusyButton busy(btnTare[static_cast<std::size_t>(index)]);
  const auto channel = static_cast<std::uint8_t>(index);
  routine([channel](const DriverApi& api, std::uint32_t hbd, std::uint8_t port) {
    return api.M7746_RegisterTare(hbd, port, kTimeoutMs, channel, kRegisterSamples);
  });
}

void Frm7746::btnCalSave_Click() {
  BusyButton busy(btnCalSave);
  saveAll();
}

void Frm7746::btnCalRestore_Click() {
  BusyButton busy(btnCalRestore);
  restoreAndReport();
  readCalibration();
}

// Pressed while a routine of the MM runs (a zero sampling, the scan's
// registration), the defaults follow once it has ended: the routine would
// otherwise write its result over them, or they over its half-done work.
void Frm7746::btnCalDefault_Click() {
  if (link().routineRunning())
    link().note(MyIomPort(), QStringLiteral("Set Default waits for the routine running on the MM"));
  BusyButton busy(btnCalDefault);
  setDefaults();
}

// The module reset registers the module again, which starts the driver's
// calibrations afresh: those the module keeps are restored.
void Frm7746::BtnReset_Click() {
  link().Reset(MyIomPort());
  restoreAndReport();
  FormReset();
}

// The panel keeps its choices and figures across a reset. The module is back
// at its power-on rates and excitations, so the choices shown are sent again.
bool Frm7746::FormReset() {
  sendExcitations();
  for (int i = 0; i < kChannels; ++i) cmbMode_Click(i);
  return true;
}

// The driver keeps the calibrations across a module reset; the module is
// back at its power-on rates and excitations.
bool Frm7746::restoreSettings() {
  bool sent = MmLink::answered(sendExcitations());
  for (int i = 0; i < kChannels; ++i) {
    sent = MmLink::answered(sendMode(i)) && sent;
    LostSamples = 0;
  }
  return sent;
}

// ---- Scan ---------------------------------------------------------------------------

void Frm7746::SweepAll() {
  const std::uint32_t rc =
      link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7746_RefreshData(h, MyIomPort()); });
  // The values are computed on the host from the driver's calibrations.
  link().awaitRoutines();
  for (int i = 0; i < kChannels; ++i) sweepChannel(i);
  offerScan(MmLink::answered(rc));
}

void Frm7746::sweepChannel(int channel) {
  using namespace strain_statistics;
  const auto c = static_cast<std::size_t>(channel);
  std::int32_t sample = 0;
  const double v =
      link().api().M7746_GetCalibratedValue(link().hbd(), MyIomPort(), static_cast<std::uint8_t>(channel), &sample);
  Latest[c] = v;
  if (v > kRangeLimit) {
    txtActual[c]->setText(QStringLiteral(">MAX"));
    return;
  }
  if (v < -kRangeLimit) {
    txtActual[c]->setText(QStringLiteral("<MIN"));
    return;
  }
  Channel& stats = Stats[c];
  if (sample == stats.lastSample) return;
  LostSamples = addLost(LostSamples, stats.lastSample, sample);
  stats.lastSample = sample;
  if (sample % 2 == 0) {
    stats.firstOfPair = v;
    return;
  }
  stats.firstOfPair = (stats.firstOfPair + v) / 2.0;
  txtActual[c]->setText(fixed(v, 6));
  stats.addPair(stats.firstOfPair, Scale[c]);

  const double r = stats.variation();
  const double volts = frm7746_tables::kExcitation[static_cast<std::size_t>(cmbVoltage[c]->currentIndex())].volts;
  txtAverage[c]->setText(fixed(stats.average(), 6));
  txtVariation[c]->setText(
      QStringLiteral("%1 : %2").arg(fixed(r, 3)).arg(qRound64(r * volts * 1000.0), 5, 10, QLatin1Char('0')));
  txtSample[c]->setText(QString::number(sample));
  if (LostSamples != ShownLostSamples) {
    txtLostSamples->setText(QString::number(LostSamples));
    ShownLostSamples = LostSamples;
  }
}
