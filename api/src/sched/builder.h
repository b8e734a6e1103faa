// The action builder: selects ports, opens and closes IOM frames, appends
// commands, reserves response bytes and registers response handlers. Every
// scheduling export is made of these. A transaction is built by one thread;
// nothing here locks or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "core/status.h"

namespace q77 {

// ---- Unpack formats: 16-bit entries ended by 0; each entry is n items (bits
// 0..7) of w bytes (bits 8..14), bit 15 = copy as-is (no byte swap).
using UnpackFormat = const std::uint16_t*;

inline constexpr std::uint16_t kFormatEmptyEntries[] = {0};
inline constexpr std::uint16_t kFormatByteEntries[] = {0x0101, 0};
inline constexpr std::uint16_t kFormatWordEntries[] = {0x0201, 0};  // one 16-bit item, MSB first on the wire
inline constexpr std::uint16_t kFormatNoResponseMarker[] = {0};

inline constexpr UnpackFormat FORMAT_EMPTY = kFormatEmptyEntries;
inline constexpr UnpackFormat FORMAT_BYTE = kFormatByteEntries;
inline constexpr UnpackFormat FORMAT_WORD = kFormatWordEntries;
// In place of a format: the module answers nothing for the frame.
inline constexpr UnpackFormat FORMAT_NO_RESPONSE = kFormatNoResponseMarker;

inline constexpr std::uint16_t kFormatAsIs = 0x8000;
constexpr std::uint16_t formatEntry(std::uint8_t count, std::uint8_t width, bool asIs = false) {
  return static_cast<std::uint16_t>((asIs ? kFormatAsIs : 0) | (width << 8) | count);
}

// The usual status mask: every bit that counts (all but bit 5).
inline constexpr std::uint8_t kDefaultStatusMask = kCountedStatusBits;

// Response bytes a format reserves (sum of n x w, modulo 256; 0 for FORMAT_NO_RESPONSE).
std::uint8_t responseBytesOf(UnpackFormat format);

// Records code unless a failure is already recorded; returns the transaction's status.
std::uint32_t recordStatus(Transaction& transaction, std::uint32_t code);

// ---- Select port: returns status (a failed check records its code).
// The MM itself (port 255).
std::uint32_t selectMmPort(Transaction& transaction);
// An action every IOM understands: port 0..15 whatever is registered, or 255 for the MM; else 0xD02.
std::uint32_t selectGenericPort(Transaction& transaction, std::uint8_t port);
// A module-family action: port 0..15 holding productId; 0x600/0x700 + port, 0xD03 for 255, 0xD02 otherwise.
std::uint32_t selectModulePort(Transaction& transaction, std::uint8_t port, std::int16_t productId);

// ---- Frames
void openFrame(Transaction& transaction, std::uint8_t port, const IomTypeDescriptor* descriptor,
               std::uint8_t statusMask);
void closeFrame(Transaction& transaction);

// Appends opcode and n argument bytes to the current frame (opening another
// one for the same port when needed), reserves the response bytes of format
// and registers the unpack handler that writes them to destination at
// completion. format may be FORMAT_NO_RESPONSE. Returns status.
std::uint32_t appendCommand(Transaction& transaction, std::uint8_t opcode, const void* arguments, std::size_t n,
                            UnpackFormat format, std::uint8_t statusMask, void* destination);

// Registers a response handler for the current port; nothing when a failure is
// recorded or the current frame expects no response. Once 199 handlers are
// registered, a further one records 0x100.
void registerHandler(Transaction& transaction, std::uint8_t* source, void* destination, std::uint16_t count,
                     Handler handler, const void* context);

// n bytes of argScratch that stay put until the transaction is taken again;
// null (and 0x100 recorded) when the 518 bytes would overflow.
void* allocateArgScratch(Transaction& transaction, std::size_t n);

// ---- Standard handlers
// Follows format (the ActionRecord's format field) from source to destination, swapping 16- and 32-bit items in place.
void unpackHandler(ActionRecord* action);
// Copies count bytes from source to destination.
void copyHandler(ActionRecord* action);
// Does nothing.
void noopHandler(ActionRecord* action);

}  // namespace q77
