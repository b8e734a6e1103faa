// The action builder: ports, frames, commands, response reservations and handlers.
#include "sched/builder.h"

#include <bit>
#include <cstring>
#include <utility>

#include "core/descriptors.h"
#include "core/status.h"
#include "core/wire.h"

namespace q77 {

namespace {

using wire::kFrameHeaderBytes;
using wire::kMaxArgumentBytes;
using wire::kMaxFrameBytes;
using wire::kResponseHeaderBytes;
constexpr std::uint16_t kRunnableActions = kMaxActions - 1;

static_assert(std::endian::native == std::endian::little, "unpacking reverses wire items into little-endian order");

std::size_t commandBytesInUse(const Transaction& t) { return static_cast<std::size_t>(t.commandEnd - t.command); }
std::size_t responseBytesInUse(const Transaction& t) { return static_cast<std::size_t>(t.responseEnd - t.response); }

bool frameIsOpen(const Transaction& t) { return t.frameCount > 0; }

// Moves to port p, opening a frame for it when it is not the current port.
std::uint32_t enterPort(Transaction& t, std::uint8_t port, const IomTypeDescriptor* descriptor) {
  if (port != t.currentPort) {
    t.currentPort = port;
    openFrame(t, port, descriptor, kDefaultStatusMask);
  }
  return t.status;
}

}  // namespace

std::uint8_t responseBytesOf(UnpackFormat format) {
  if (format == FORMAT_NO_RESPONSE || format == nullptr) return 0;
  unsigned total = 0;
  for (const std::uint16_t* entry = format; *entry != 0; ++entry) {
    total += static_cast<unsigned>(*entry & 0xFF) * ((*entry >> 8) & 0x7F);
  }
  return static_cast<std::uint8_t>(total);
}

std::uint32_t recordStatus(Transaction& t, std::uint32_t code) {
  if (t.status == Q77_ERR_NONE) t.status = code;
  return t.status;
}

std::uint32_t selectMmPort(Transaction& t) {
  if (t.status != Q77_ERR_NONE) return t.status;
  return enterPort(t, kMmPort, mmDescriptor());
}

std::uint32_t selectGenericPort(Transaction& t, std::uint8_t port) {
  if (t.status != Q77_ERR_NONE) return t.status;
  if (port == kMmPort) return enterPort(t, port, mmDescriptor());
  if (port >= kPortCount) return recordStatus(t, Q77_ERR_BAD_PORT);
  return enterPort(t, port, t.session->slots[port].descriptor);
}

std::uint32_t selectModulePort(Transaction& t, std::uint8_t port, std::int16_t productId) {
  if (t.status != Q77_ERR_NONE) return t.status;
  if (port == kMmPort) return recordStatus(t, Q77_ERR_BAD_ARGUMENT);
  if (port >= kPortCount) return recordStatus(t, Q77_ERR_BAD_PORT);
  const IomTypeDescriptor* descriptor = t.session->slots[port].descriptor;
  if (descriptor == noModelDescriptor()) return recordStatus(t, portCode(Q77_ERR_NO_IOM, port));
  if (descriptor->productId != productId) return recordStatus(t, portCode(Q77_ERR_WRONG_IOM, port));
  return enterPort(t, port, descriptor);
}

void openFrame(Transaction& t, std::uint8_t port, const IomTypeDescriptor* descriptor, std::uint8_t statusMask) {
  if (t.frameCount > 0) closeFrame(t);
  if (t.frameCount >= kMaxFrames) {
    recordStatus(t, Q77_ERR_TOO_BIG);
    return;
  }
  FrameRecord& frame = t.frames[t.frameCount++];
  t.currentFrame = &frame;
  frame.port = port;
  frame.noResponse = 0;
  frame.expectedLength = kResponseHeaderBytes;
  frame.statusMask = statusMask;
  frame.descriptor = descriptor;
  frame.commandRoom = static_cast<std::uint8_t>(descriptor->maxCommandFrame - kFrameHeaderBytes);
  frame.responseRoom = static_cast<std::uint8_t>(descriptor->maxResponseFrame - kResponseHeaderBytes);
  frame.responseStart = t.responseEnd;
  t.responseEnd += kResponseHeaderBytes;
  t.frameHeader = t.commandEnd;
  *t.commandEnd = port;
  t.commandEnd += kFrameHeaderBytes;
}

void closeFrame(Transaction& t) {
  FrameRecord& frame = *t.currentFrame;
  const std::size_t used = static_cast<std::size_t>(t.commandEnd - t.frameHeader);
  if (used == kFrameHeaderBytes) {
    // A frame without commands costs nothing on the wire.
    t.commandEnd = t.frameHeader;
    t.responseEnd = frame.responseStart;
    --t.frameCount;
    return;
  }
  t.frameHeader[1] = static_cast<std::uint8_t>(used);
  if (frame.noResponse && frame.port < kPortCount) t.responseEnd = frame.responseStart;
}

std::uint32_t appendCommand(Transaction& t, std::uint8_t opcode, const void* arguments, std::size_t n,
                            UnpackFormat format, std::uint8_t statusMask, void* destination) {
  if (t.status != Q77_ERR_NONE) return t.status;
  if (!frameIsOpen(t)) return recordStatus(t, Q77_ERR_BAD_PORT);
  // No command carries more than 255 argument bytes; more would run past the buffer.
  if (n > kMaxArgumentBytes) return recordStatus(t, Q77_ERR_TOO_BIG);
  const bool realFormat = format != FORMAT_NO_RESPONSE;
  const std::uint8_t r = responseBytesOf(format);
  // The caller's arguments are read now and its variable is written at completion.
  if ((n > 0 && arguments == nullptr) || (r > 0 && destination == nullptr)) {
    return recordStatus(t, Q77_ERR_NULL_POINTER);
  }
  FrameRecord* frame = t.currentFrame;
  const std::size_t frameBytes = static_cast<std::size_t>(t.commandEnd - t.frameHeader);
  // The module answers every frame that holds a command it answers, so a
  // command without an answer (the IOM reset) cannot join such a frame: the
  // frame would be marked as unanswered and its answer taken for a mismatch.
  const bool holdsAnsweredCommands = !frame->noResponse && frameBytes > kFrameHeaderBytes;
  if (frame->noResponse || frameBytes + n + 1 > kMaxFrameBytes || n + 1 > frame->commandRoom ||
      (!realFormat && holdsAnsweredCommands) ||
      (realFormat && (r > frame->responseRoom || statusMask != frame->statusMask))) {
    openFrame(t, t.currentPort, frame->descriptor, statusMask);
    if (t.status != Q77_ERR_NONE) return t.status;
    frame = t.currentFrame;
  }
  *t.commandEnd++ = opcode;
  if (n > 0) std::memcpy(t.commandEnd, arguments, n);
  t.commandEnd += n;
  frame->commandRoom = static_cast<std::uint8_t>(frame->commandRoom - (n + 1));
  if (!realFormat) frame->noResponse = 1;
  if (!frame->noResponse) {
    frame->statusMask &= statusMask;
    if (r > 0) {
      registerHandler(t, t.responseEnd, destination, r, &unpackHandler, format);
      frame->responseRoom = static_cast<std::uint8_t>(frame->responseRoom - r);
      t.responseEnd += r;
      frame->expectedLength = static_cast<std::uint8_t>(frame->expectedLength + r);
    }
  }
  if (commandBytesInUse(t) > kMaxCommandBytes || responseBytesInUse(t) > kMaxResponseBytes) {
    recordStatus(t, Q77_ERR_TOO_BIG);
  }
  return t.status;
}

void registerHandler(Transaction& t, std::uint8_t* source, void* destination, std::uint16_t count, Handler handler,
                     const void* context) {
  if (t.status != Q77_ERR_NONE) return;
  if (frameIsOpen(t) && t.currentFrame->noResponse) return;
  // A handler that cannot run would leave a caller's variable unwritten: the batch is too big.
  if (t.actionCount >= kRunnableActions) {
    recordStatus(t, Q77_ERR_TOO_BIG);
    return;
  }
  ActionRecord& action = t.actions[t.actionCount++];
  action.count = count;
  action.source = source;
  action.destination = destination;
  action.handler = handler;
  action.format = context;
  action.slot = t.currentPort < kPortCount ? &t.session->slots[t.currentPort] : nullptr;
  action.transaction = &t;
}

void* allocateArgScratch(Transaction& t, std::size_t n) {
  const std::size_t used = static_cast<std::size_t>(t.argScratchEnd - t.argScratch);
  if (n > kArgScratchBytes - used) {
    recordStatus(t, Q77_ERR_TOO_BIG);
    return nullptr;
  }
  void* area = t.argScratchEnd;
  t.argScratchEnd += n;
  return area;
}

void unpackHandler(ActionRecord* action) {
  std::uint8_t* source = action->source;
  auto* destination = static_cast<std::uint8_t*>(action->destination);
  for (const auto* entry = static_cast<const std::uint16_t*>(action->format); *entry != 0; ++entry) {
    const std::size_t count = *entry & 0xFF;
    const std::size_t width = (*entry >> 8) & 0x7F;
    const bool asIs = (*entry & kFormatAsIs) != 0;
    if (!asIs && (width == 2 || width == 4)) {
      // The wire sends these most significant byte first.
      for (std::size_t item = 0; item < count; ++item) {
        std::uint8_t* bytes = source + item * width;
        for (std::size_t i = 0; i < width / 2; ++i) std::swap(bytes[i], bytes[width - 1 - i]);
      }
    }
    std::memcpy(destination, source, count * width);
    source += count * width;
    destination += count * width;
  }
}

void copyHandler(ActionRecord* action) { std::memcpy(action->destination, action->source, action->count); }

void noopHandler(ActionRecord*) {}

}  // namespace q77
