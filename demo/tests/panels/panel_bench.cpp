#include "panel_bench.h"

#include <QPushButton>
#include <QTest>

namespace panel_test {

namespace {
constexpr std::uint16_t kFramePort = 10000;
constexpr std::uint8_t kMmPortByte = 0xFF;
}  // namespace

// ---- WireLog ---------------------------------------------------------------------

WireLog::WireLog(q7700sim::Simulator& sim) : sim_(sim) {
  sim_.setObserver([this](const q7700sim::Incoming& in) {
    if (in.localPort == kFramePort) record(in.bytes);
  });
}

WireLog::~WireLog() { sim_.setObserver({}); }

void WireLog::record(const Bytes& datagram) {
  std::lock_guard<std::mutex> hold(lock_);
  std::size_t at = 0;
  while (at + 2 <= datagram.size()) {
    std::uint8_t portByte = datagram[at];
    // The first frame's port byte carries the sequence number in bits 4 to 6.
    if (at == 0) portByte = (portByte & 0x80) != 0 ? kMmPortByte : static_cast<std::uint8_t>(portByte & 0x0F);
    const std::size_t length = datagram[at + 1];
    if (length < 3 || at + length > datagram.size()) break;
    frames_.push_back({portByte, Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                       datagram.begin() + static_cast<std::ptrdiff_t>(at + length))});
    at += length;
  }
}

std::vector<Bytes> WireLog::commands(int port, std::uint8_t opcode) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Bytes> found;
  for (const Frame& frame : frames_)
    if (frame.port == port && frame.commands.front() == opcode) found.push_back(frame.commands);
  return found;
}

void WireLog::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  frames_.clear();
}

// ---- Bench -------------------------------------------------------------------------

Bench::Bench(std::vector<q7700sim::ModuleConfig> modules)
    : rack({gui_test::mmAt(0, std::move(modules))}), app(), wire(*rack.sim) {
  mm = app.startOn(0);
  if (mm != nullptr) app.tick();
}

void click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void resetRows() {
  QTest::addColumn<bool>("networkReset");
  QTest::newRow("panel's Reset") << false;
  QTest::newRow("MM panel's network reset") << true;
}

void pressReset(Bench& bench, QWidget* panel, bool networkReset) {
  QWidget* owner = networkReset ? static_cast<QWidget*>(bench.mm) : panel;
  QTest::mouseClick(gui_test::control<QPushButton>(owner, QStringLiteral("BtnReset")), Qt::LeftButton);
}

std::uint64_t outputsOf(q7700sim::MainModule& device, int port) {
  const Bytes image = device.outputs(port);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < image.size(); ++i) value |= static_cast<std::uint64_t>(image[i]) << (8 * i);
  return value;
}

}  // namespace panel_test
