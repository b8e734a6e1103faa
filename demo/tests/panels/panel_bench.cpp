/*
 * Drives and observes the module panel tests: recorded datagrams are cut into per-port frames,
 * which the two log queries either filter by opcode across the whole recording or join per
 * datagram. The bench starts the application on the simulated rack and runs one tick if that
 * succeeds. The remaining helpers click controls and read back the simulated outputs.
 */
#include "panel_bench.h"

#include <QPushButton>
#include <QTest>

#include "quick_silence.h"

namespace panel_test {

namespace {
constexpr std::uint8_t kMmPortByte = 0xFF;

struct Frame {
  int port;
  Bytes commands;
};

void split(const Bytes& datagram, std::vector<Frame>& frames) {
  std::size_t at = 0;
  while (at + 2 <= datagram.size()) {
    // A first byte of 0x34 gives port 4, and one with bit 7 set gives 0xFF; later port bytes are
    // taken whole.
    std::uint8_t portByte = datagram[at];
    // The first frame's port byte carries the sequence number in bits 4 to 6.
    if (at == 0) portByte = (portByte & 0x80) != 0 ? kMmPortByte : static_cast<std::uint8_t>(portByte & 0x0F);
    const std::size_t length = datagram[at + 1];
    // The length counts the two header bytes, so at least 3 guarantees a non-empty command, which
    // front() in commands() relies on. A bad length ends this datagram but keeps the frames
    // already cut.
    if (length < 3 || at + length > datagram.size()) break;
    frames.push_back({portByte, Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                      datagram.begin() + static_cast<std::ptrdiff_t>(at + length))});
    at += length;
  }
}
}  // namespace

// ---- WireLog ---------------------------------------------------------------------

std::vector<Bytes> WireLog::commands(int port, std::uint8_t opcode) {
  std::vector<Frame> frames;
  for (const Bytes& datagram : traffic_.datagrams()) split(datagram, frames);
  std::vector<Bytes> found;
  for (const Frame& frame : frames)
    if (frame.port == port && frame.commands.front() == opcode) found.push_back(frame.commands);
  return found;
}

std::vector<Bytes> WireLog::transactions(int port) {
  std::vector<Bytes> found;
  for (const Bytes& datagram : traffic_.datagrams()) {
    std::vector<Frame> frames;
    split(datagram, frames);
    Bytes joined;
    bool any = false;
    for (const Frame& frame : frames) {
      if (frame.port != port) continue;
      any = true;
      joined.insert(joined.end(), frame.commands.begin(), frame.commands.end());
    }
    if (any) found.push_back(std::move(joined));
  }
  return found;
}

// ---- Bench -------------------------------------------------------------------------

Bench::Bench(std::vector<q7700sim::ModuleConfig> modules, std::shared_ptr<q7700sim::TimeSource> time)
    : rack({gui_test::mmAt(0, std::move(modules))}, std::move(time)),
      app(gui_test::QuickSilence::table(), AppClock::steady()),
      wire(*rack.sim) {
  // The wire log already exists here, so it also records what startup and the first tick send.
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
  // Bytes 0x34, 0x12 give 0x1234. The image may hold at most 8 bytes, as a ninth would shift by
  // 64.
  for (std::size_t i = 0; i < image.size(); ++i) value |= static_cast<std::uint64_t>(image[i]) << (8 * i);
  return value;
}

}  // namespace panel_test
