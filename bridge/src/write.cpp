#include "write.h"

#include <array>

#include "q7700.h"
#include "transaction.h"

namespace q77bridge {
namespace {

// Switches one output: the image is read, the bit changed and the image written.
std::uint32_t switchOutput(const Link& link, const Command& c) {
  const auto p = static_cast<std::uint8_t>(c.port);
  std::array<std::uint8_t, 6> image{};
  std::uint32_t status = runTransaction(link, [&](Q77_HTRANSACT t) {
    switch (c.model) {
      case Q77_MODEL_7723: Q77_Sched7723_GetOutputs(t, p, image.data()); break;
      case Q77_MODEL_7727: Q77_Sched7727_GetOutputs(t, p, image.data()); break;
      case Q77_MODEL_7729: Q77_Sched7729_GetOutputs(t, p, image.data()); break;
      default: Q77_Sched7785_GetOutputs(t, p, image.data()); break;
    }
  });
  if (status != 0) return status;
  const auto mask = static_cast<std::uint8_t>(1u << (c.channel % 8));
  std::uint8_t& byte = image[static_cast<std::size_t>(c.channel / 8)];
  byte = c.value != 0 ? byte | mask : byte & ~mask;
  return runTransaction(link, [&](Q77_HTRANSACT t) {
    switch (c.model) {
      case Q77_MODEL_7723: Q77_Sched7723_SetOutputs(t, p, image.data()); break;
      case Q77_MODEL_7727: Q77_Sched7727_SetOutputs(t, p, image.data()); break;
      case Q77_MODEL_7729: Q77_Sched7729_SetOutputs(t, p, image.data()); break;
      default: Q77_Sched7785_SetOutputs(t, p, image.data()); break;
    }
  });
}

}  // namespace

WriteResult execute(const Link& link, const Command& c) {
  const auto p = static_cast<std::uint8_t>(c.port);
  const auto ch = static_cast<std::uint8_t>(c.channel);
  switch (c.kind) {
    case WriteKind::DigitalOutput:
    case WriteKind::Relay:
      return {switchOutput(link, c), std::nullopt};
    case WriteKind::AnalogOutput:
      return {runTransaction(link, [&](Q77_HTRANSACT t) { Q77_Sched7741_SetAout(t, p, ch, c.value); }), std::nullopt};
    case WriteKind::CounterPreset: {
      const auto counts = static_cast<std::uint32_t>(c.value);
      // Preload 0 takes the value; the control register's preload trigger loads it.
      return {runTransaction(link,
                  [&](Q77_HTRANSACT t) {
                    if (c.model == Q77_MODEL_7762) {
                      Q77_Sched7762_SetPreload(t, p, ch, 0, counts);
                      Q77_Sched7762_SetControlReg(t, p, ch, 0x01);
                    } else {
                      Q77_Sched7768_SetPreload(t, p, 0, counts);
                      Q77_Sched7768_SetControlReg(t, p, 0x01);
                    }
                  }),
              std::nullopt};
    }
    case WriteKind::ComSend: {
      const std::int32_t r = Q77_ComSend(link.hbd, p, reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                         static_cast<std::uint16_t>(c.bytes.size()), link.timeoutMs, link.retries);
      if (r >= 0 && r < 0x100) return {0, static_cast<std::uint8_t>(r)};
      return {static_cast<std::uint32_t>(r), std::nullopt};
    }
  }
  return {Q77_ERR_BAD_ARGUMENT, std::nullopt};
}

}  // namespace q77bridge
