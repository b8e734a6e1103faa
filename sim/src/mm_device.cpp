#include "mm_device.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "numbers.h"
#include "wire.h"

namespace q7700sim {

namespace {

void checkPort(int port) {
  if (port < 0 || port >= wire::kIomPortCount) throw std::out_of_range("IOM port must be 0..15");
}

}  // namespace

MmDevice::MmDevice(const MmConfig& config)
    : address_(config.address),
      firmware_(config.firmware),
      interlocks_(config.interlocks & 0x1F),
      resetTime_(config.resetTime) {
  for (const ModuleConfig& m : config.modules) plug(m.port, m.model, m.firmware, m.settings);
}

void MmDevice::plug(int port, int model, std::uint16_t firmware, const ModelSettings& settings) {
  checkPort(port);
  auto iom = std::make_unique<Iom>(port, model, firmware, makeModel(model, settings));
  slots_[static_cast<std::size_t>(port)] = std::move(iom);
}

void MmDevice::unplug(int port) {
  checkPort(port);
  slots_[static_cast<std::size_t>(port)].reset();
}

void MmDevice::exchange(int portA, int portB) {
  checkPort(portA);
  checkPort(portB);
  auto& a = slots_[static_cast<std::size_t>(portA)];
  auto& b = slots_[static_cast<std::size_t>(portB)];
  std::swap(a, b);
  for (const int p : {portA, portB}) {
    if (Iom* m = slots_[static_cast<std::size_t>(p)].get()) {
      m->setPort(p);
      m->powerOn();
    }
  }
}

Iom* MmDevice::module(int port) {
  checkPort(port);
  return slots_[static_cast<std::size_t>(port)].get();
}

const Iom* MmDevice::module(int port) const {
  checkPort(port);
  return slots_[static_cast<std::size_t>(port)].get();
}

std::uint16_t MmDevice::linkStatus() const {
  std::uint16_t mask = 0;
  for (int p = 0; p < wire::kIomPortCount; ++p) {
    const auto& m = slots_[static_cast<std::size_t>(p)];
    if (m && !m->silent()) mask |= static_cast<std::uint16_t>(1u << p);
  }
  return mask;
}

bool MmDevice::splitsIntoFrames(std::span<const std::uint8_t> datagram) {
  if (datagram.empty() || datagram.size() > wire::kMaxCommandDatagram) return false;
  std::size_t at = 0;
  while (at < datagram.size()) {
    if (datagram.size() - at < wire::kMinFrame) return false;
    const std::size_t length = datagram[at + 1];
    if (length < wire::kMinFrame || length > datagram.size() - at) return false;
    at += length;
  }
  return true;
}

bool MmDevice::handle(std::span<const std::uint8_t> datagram, std::chrono::nanoseconds now, Bytes& answer) {
  answer.clear();
  if (resetting_) {
    if (now < backAt_) return false;
    resetting_ = false;
  }
  if (!splitsIntoFrames(datagram)) return false;
  bool any = false;
  for (std::size_t at = 0; at < datagram.size(); at += datagram[at + 1]) {
    const std::uint8_t length = datagram[at + 1];
    std::uint8_t portByte = datagram[at];
    if (at == 0) {
      portByte &= wire::kPortBitsOfFirstByte;
      if (portByte == wire::kPortBitsOfFirstByte) portByte = wire::kMmPort;
    }
    const auto commands = datagram.subspan(at + wire::kCommandHeader, length - wire::kCommandHeader);
    const std::size_t frameStart = answer.size();
    answer.insert(answer.end(), {portByte, 0, 0});
    const FrameOutcome outcome = portByte == wire::kMmPort ? runFrame(*this, commands, answer, now)
                                                           : runIomFrame(portByte, commands, answer, now);
    if (outcome.abortDatagram) {
      answer.clear();
      return false;
    }
    if (!outcome.answered) {
      answer.resize(frameStart);
      continue;
    }
    std::uint8_t status = wire::kStatusCommError;  // no module at the port
    if (portByte == wire::kMmPort) {
      status = static_cast<std::uint8_t>(status_ | (outcome.commError ? wire::kStatusCommError : 0));
    } else if (const Iom* m = portByte < wire::kIomPortCount ? module(portByte) : nullptr; m && !m->silent()) {
      status = m->status();
    }
    answer[frameStart + 1] = static_cast<std::uint8_t>(answer.size() - frameStart);
    answer[frameStart + 2] = status;
    any = true;
  }
  // Every datagram that was taken in is acknowledged: one of IOM resets alone
  // gets an empty datagram back.
  if (!any) return true;
  answer[0] = static_cast<std::uint8_t>((answer[0] & wire::kPortBitsOfFirstByte) |
                                        (datagram[0] & wire::kSequenceBits));
  return true;
}

FrameOutcome MmDevice::runIomFrame(int port, std::span<const std::uint8_t> commands, Bytes& out,
                                   std::chrono::nanoseconds now) {
  Iom* m = port < wire::kIomPortCount ? module(port) : nullptr;
  if (m && !m->silent()) return m->run(commands, out, now);
  const bool resetsOnly = std::all_of(commands.begin(), commands.end(),
                                      [](std::uint8_t b) { return b == wire::op::kReset; });
  FrameOutcome outcome;
  outcome.answered = !resetsOnly;
  outcome.commError = !resetsOnly;
  return outcome;
}

std::optional<OpcodeShape> MmDevice::shape(std::uint8_t opcode) const {
  switch (opcode) {
    case wire::op::kLinkStatus: return OpcodeShape{0, 2};
    case wire::op::kInterlocks: return OpcodeShape{0, 1};
    // Answered like a no-op when the MM answers its reset; otherwise the MM goes away.
    case wire::op::kReset: return OpcodeShape{0, 0, answersReset_, !answersReset_};
    case wire::op::kWatchdog: return OpcodeShape{1, 0};
    default: return commonShape(opcode);
  }
}

void MmDevice::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                       std::chrono::nanoseconds now) {
  switch (opcode) {
    case wire::op::kLinkStatus: appendBigEndian16(out, linkStatus()); break;
    case wire::op::kInterlocks: out.push_back(interlocks_); break;
    case wire::op::kReset:
      if (!answersReset_) beginReset(now);
      break;
    case wire::op::kClearStatus: clearStatus(args[0]); break;
    case wire::op::kWatchdog: watchdog_ = args[0]; break;
    case wire::op::kProductId: appendBigEndian16(out, static_cast<std::uint16_t>(wire::kMmModel)); break;
    case wire::op::kFirmware: appendBigEndian16(out, firmware_); break;
    case wire::op::kAddress: out.push_back(wire::kMmPort); break;
    default: break;
  }
}

void MmDevice::beginReset(std::chrono::nanoseconds now) {
  resetting_ = true;
  backAt_ = now + resetTime_;
  status_ = wire::kStatusReset;
  watchdog_ = 0;
  for (auto& m : slots_)
    if (m) m->reset();
}

void MmDevice::powerCycle(std::chrono::nanoseconds now, std::chrono::milliseconds off) {
  resetting_ = true;
  backAt_ = now + off;
  status_ = wire::kStatusReset;
  watchdog_ = 0;
  for (auto& m : slots_)
    if (m) m->powerOn();
}

std::string MmDevice::describe(std::chrono::nanoseconds now) const {
  char link[8];
  std::snprintf(link, sizeof link, "0x%04X", linkStatus());
  std::string s = "MM " + address_ + "  firmware " + versionText(firmware_) + "  status " + hexByte(status_) +
                  "  interlocks " + hexByte(interlocks_) + "  watchdog " + std::to_string(watchdog_) +
                  "  link " + link + "  reset time " +
                  std::to_string(resetTime_.count()) + " ms";
  if (resetting(now)) s += "  (resetting)";
  if (answersReset_) s += "  (answers reset)";
  s += "\n";
  for (int p = 0; p < wire::kIomPortCount; ++p) {
    const Iom* m = module(p);
    if (!m) continue;
    char head[64];
    std::snprintf(head, sizeof head, "  port %2d: %-5d firmware %s  status %s", p, m->model(),
                  versionText(m->firmware()).c_str(), hexByte(m->status()).c_str());
    s += head;
    if (m->silent()) s += "  (silent)";
    if (!modelHasOwnCommands(m->model())) s += "  (generic commands only)";
    const std::string detail = m->behaviour().describe(now);
    if (!detail.empty()) s += "  " + detail;
    s += "\n";
  }
  return s;
}

}  // namespace q7700sim
