// Binding IOM slots to the model found at their port, and running the
// model's init routine (or, when attaching, its attach routine) when the
// model changes; reading the models of the linked ports; and the results
// that Q77_RegisterAllIoms and Q77_AttachAllIoms share.
#pragma once

#include <array>
#include <cstdint>

#include "core/records.h"

namespace q77::network {

// Which hook of the descriptor a new model runs.
enum class Binding : std::uint8_t {
  Register,  // initRoutine: the model's init, which may drive the module
  Attach,    // attachRoutine: host-side state and reads only
};

// Registers productId at slot: when it differs from the slot's model, the slot
// gets the descriptor of productId (the no-model one for 0 and unknown numbers),
// its common fields are set, the session's iomCount follows, and the new
// model's hook for binding runs in the calling thread.
void registerModel(IomSlot& slot, std::int32_t initTimeout, std::int16_t productId, std::uint16_t firmwareVersion,
                   std::int32_t initRetries, Binding binding = Binding::Register);

// registerModel with the descriptor already chosen (as the lookup of productId would).
void bindModel(IomSlot& slot, const IomTypeDescriptor& descriptor, std::int32_t initTimeout,
               std::int16_t productId, std::uint16_t firmwareVersion, std::int32_t initRetries,
               Binding binding = Binding::Register);

struct ModuleIdentity {
  std::int16_t productId = 0;
  std::uint16_t firmwareVersion = 0;
};
using Identities = std::array<ModuleIdentity, kPortCount>;

// Appends the read of one port's product ID and firmware version; with
// clearFlags, the clear of its reset and communication-error flags before them.
void scheduleIdentityRead(Transaction& transaction, std::uint8_t port, ModuleIdentity& identity, bool clearFlags);

// Reads the link mask, then the identity of every linked port (ports not
// linked read 0). Without clearFlags a link read that reports a flag with its
// answer (Q77_STATUS_ANSWERED) goes on too. Returns the status of the link
// read when it stops there, else that of the identity read (without
// clearFlags: 0x800 + the lowest port whose answer has the communication-error
// flag, else the MM's reset flag from the link read, else the identity read's).
std::uint32_t readIdentities(MmSession& session, std::int32_t timeoutMs, std::int32_t retries, bool clearFlags,
                             Identities& identities);

// Binds every port to the model read there.
void bindAll(MmSession& session, const Identities& identities, std::int32_t timeoutMs, std::int32_t retries,
             Binding binding);

// The outputs of a registration (each may be null) and its result: 0, or
// with iomStatusOut 0xC00 + the lowest port whose slot keeps driver flags.
std::uint32_t reportPorts(const MmSession& session, std::int16_t* iomCountOut, std::int16_t* productIdsOut,
                          std::uint8_t* iomStatusOut);

}  // namespace q77::network
