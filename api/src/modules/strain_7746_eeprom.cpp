#include "modules/strain_7746_eeprom.h"

#include "modules/strain_7746.h"
#include "sched/builder.h"
#include "sched/one_shot.h"

namespace q77::modules::strain7746 {

namespace {

constexpr std::int32_t kAccessRetries = 10;

// One command for the 7746 at port in a transaction of its own.
std::uint32_t runAccess(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t opcode,
                        const std::uint8_t* arguments, std::size_t argumentBytes, UnpackFormat format,
                        void* destination) {
  return runOneShot(session, kAccessRetries, timeoutMs, [&](Transaction& t) {
    // A failed port check is recorded, and the execution returns it without sending.
    if (selectModulePort(t, port, kModel) == 0)
      appendCommand(t, opcode, arguments, argumentBytes, format, kDefaultStatusMask, destination);
  });
}

}  // namespace

std::uint32_t writeEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                              std::uint8_t value) {
  const std::uint8_t arguments[2] = {address, value};
  // The module answers a write with the frame's header and status alone.
  return runAccess(session, port, timeoutMs, kWriteEeprom, arguments, sizeof arguments, FORMAT_EMPTY, nullptr);
}

std::uint32_t readEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                             std::uint8_t& value) {
  return runAccess(session, port, timeoutMs, kReadEeprom, &address, 1, FORMAT_BYTE, &value);
}

}  // namespace q77::modules::strain7746
