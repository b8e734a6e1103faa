#include "com_port.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "com_wire.h"

namespace q7700sim {

namespace {

constexpr std::size_t kMostDataPerAnswer = comwire::kMaxDatagram - 1;

std::uint16_t countField(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF)); }

void appendLowFirst(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

const char* farSideName(ComFarSide side) {
  switch (side) {
    case ComFarSide::pty:
      return "pty";
    case ComFarSide::none:
      return "none";
    case ComFarSide::loopback:
      break;
  }
  return "loopback";
}

}  // namespace

ComPort::ComPort(int number, ComFarSide farSide) : number_(number) {
  if (number < 1 || number > 4) throw std::out_of_range("COM ports are numbered 1 to 4");
  far_ = makeComFarEnd(farSide, *this);
}

ComPort::~ComPort() {
  std::unique_ptr<ComFarEnd> old;
  {
    Guard g(lock_);
    old = std::move(far_);
  }
  // Destroyed outside the lock: a pty's reader may be waiting for it.
  old.reset();
}

bool ComPort::handle(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& answer) {
  answer.clear();
  if (datagram.empty()) return false;
  const std::uint8_t opcode = datagram[0] & comwire::kOpcodeBits;
  const std::uint8_t sequence = datagram[0] & comwire::kSequenceBits;
  Guard g(lock_);
  answer.push_back(0);  // the status byte, known once the command ran
  const bool accepted = datagram.size() <= comwire::kMaxDatagram && execute(opcode, datagram.subspan(1), answer);
  answer[0] = static_cast<std::uint8_t>(status() | sequence | (accepted ? 0 : comwire::kRejected));
  return true;
}

bool ComPort::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, std::vector<std::uint8_t>& data) {
  namespace op = comwire::op;
  ComPortState& s = settings_;
  // Commands that move data need an open port.
  const bool needsOpen = opcode == op::kSend || opcode == op::kReceive || opcode == op::kStartBreak ||
                         opcode == op::kEndBreak;
  if (needsOpen && !s.open) return false;
  switch (opcode) {
    case op::kSetMode:
      if (args.size() != 4) return false;
      s.baudDivisor = static_cast<std::uint16_t>(args[0] | args[1] << 8);
      s.modeBits = args[2];
      s.ledBits = args[3];
      return true;
    case op::kSend:
      if (tx_.size() + args.size() > kBufferBytes) return false;
      tx_.insert(tx_.end(), args.begin(), args.end());
      drainTransmit();
      return true;
    case op::kReceive: {
      if (args.size() != 2) return false;
      const std::size_t wanted = static_cast<std::size_t>(args[0] | args[1] << 8);
      const std::size_t n = std::min({wanted, rx_.size(), kMostDataPerAnswer});
      const auto end = rx_.begin() + static_cast<std::ptrdiff_t>(n);
      data.insert(data.end(), rx_.begin(), end);
      rx_.erase(rx_.begin(), end);
      return true;
    }
    case op::kSetBreakChar:
      if (args.size() != 1) return false;
      s.breakChar = args[0];
      return true;
    default:
      break;
  }
  // The rest take no arguments.
  if (!args.empty()) return false;
  switch (opcode) {
    case op::kClearFlags:
      s.flags = 0;
      return true;
    case op::kOpen:
      if (!s.open) {
        s.open = true;
        s.flags = 0;
        emptyBuffers();
      }
      return true;
    case op::kClose:
      close();
      return true;
    case op::kFlush:
      emptyBuffers();
      return true;
    case op::kRxCount:
      appendLowFirst(data, countField(rx_.size()));
      return true;
    case op::kTxCount:
      appendLowFirst(data, countField(tx_.size()));
      return true;
    case op::kStartBreak:
      if (!s.breakActive) {
        s.breakActive = true;
        if (far_->breakLoopsBack()) receive(std::span(&s.breakChar, 1));
      }
      return true;
    case op::kEndBreak:
      s.breakActive = false;
      drainTransmit();
      return true;
    default:
      return false;
  }
}

std::uint8_t ComPort::status() const {
  return static_cast<std::uint8_t>((settings_.open ? comwire::kOpen : 0) | settings_.flags);
}

void ComPort::receive(std::span<const std::uint8_t> bytes) {
  settings_.bytesArrived += bytes.size();
  if (!settings_.open) return;  // a closed port's receiver is off
  const std::size_t room = kBufferBytes - rx_.size();
  const std::size_t kept = std::min(room, bytes.size());
  rx_.insert(rx_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
  if (kept < bytes.size()) settings_.flags |= comwire::kOverrun;
}

void ComPort::drainTransmit() {
  // Nothing leaves while the line is held in break; it goes out at the end.
  if (!settings_.open || settings_.breakActive || tx_.empty()) return;
  const std::vector<std::uint8_t> pending(tx_.begin(), tx_.end());
  std::vector<std::uint8_t> echoed;
  const std::size_t taken = far_->transmit(pending, echoed);
  tx_.erase(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(taken));
  settings_.bytesTransmitted += taken;
  receive(echoed);
}

void ComPort::emptyBuffers() {
  rx_.clear();
  tx_.clear();
}

void ComPort::close() {
  settings_.open = false;
  settings_.breakActive = false;
  emptyBuffers();
}

void ComPort::powerOn() {
  Guard g(lock_);
  close();
  const std::uint64_t transmitted = settings_.bytesTransmitted;
  const std::uint64_t arrived = settings_.bytesArrived;
  settings_ = ComPortState{};
  settings_.bytesTransmitted = transmitted;
  settings_.bytesArrived = arrived;
}

void ComPort::closeByMm() {
  Guard g(lock_);
  close();
}

ComPortState ComPort::state() const {
  Guard g(lock_);
  ComPortState s = settings_;
  s.rxCount = rx_.size();
  s.txCount = tx_.size();
  return s;
}

std::uint8_t ComPort::statusByte() const {
  Guard g(lock_);
  return status();
}

void ComPort::setFarSide(ComFarSide side) {
  std::unique_ptr<ComFarEnd> replacement = makeComFarEnd(side, *this);
  {
    Guard g(lock_);
    std::swap(far_, replacement);
    drainTransmit();
  }
  // The old far end goes outside the lock: a pty's reader may be waiting for it.
  replacement.reset();
}

ComFarSide ComPort::farSide() const {
  Guard g(lock_);
  return far_->kind();
}

std::string ComPort::ptyPath() const {
  Guard g(lock_);
  return far_->path();
}

void ComPort::receiveFromLine(const std::vector<std::uint8_t>& bytes) {
  Guard g(lock_);
  receive(bytes);
}

void ComPort::injectError(ComLineError error) {
  Guard g(lock_);
  switch (error) {
    case ComLineError::parity:
      settings_.flags |= comwire::kParity;
      break;
    case ComLineError::framing:
      settings_.flags |= comwire::kFraming;
      break;
    case ComLineError::overrun:
      settings_.flags |= comwire::kOverrun;
      break;
  }
}

void ComPort::injectBreak() {
  Guard g(lock_);
  receive(std::span(&settings_.breakChar, 1));
}

void ComPort::lineReceived(const ComFarEnd* from, std::span<const std::uint8_t> bytes) {
  Guard g(lock_);
  if (from == far_.get()) receive(bytes);  // a far end being replaced has no say
}

void ComPort::lineWritable(const ComFarEnd* from) {
  Guard g(lock_);
  if (from == far_.get()) drainTransmit();
}

std::string ComPort::describe() const {
  Guard g(lock_);
  const ComPortState& s = settings_;
  char line[256];
  const unsigned baud = s.baudDivisor ? 230400u / s.baudDivisor : 0u;
  std::snprintf(line, sizeof line,
                "COM%d %s, %u baud (divisor %u), mode 0x%02X, LED 0x%02X, break char 0x%02X%s, flags%s%s%s%s, "
                "rx %zu, tx %zu, far side %s",
                number_, s.open ? "open" : "closed", baud, s.baudDivisor, s.modeBits, s.ledBits, s.breakChar,
                s.breakActive ? " (break held)" : "", s.flags & comwire::kOverrun ? " OVR" : "",
                s.flags & comwire::kParity ? " PAR" : "", s.flags & comwire::kFraming ? " FRM" : "",
                s.flags ? "" : " none", rx_.size(), tx_.size(), farSideName(far_->kind()));
  std::string text = line;
  if (far_->kind() == ComFarSide::pty) text += " " + far_->path();
  return text;
}

}  // namespace q7700sim
