// One q77 run's host: the driver opened for one MM, its session, and the IOM
// map that registering produced. Every run registers afresh, which runs each
// model's init routine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "q7700.h"

namespace q77cli {

// What every subcommand that talks to an MM takes.
struct Target {
  std::string address;
  int timeoutMs = 1000;
  int retries = 1;
  bool resetFirst = false;  // bring the network online before registering
  std::string pcapPath;     // non-empty: capture the run's datagrams to this file
};

class PcapCapture;

using IomStatus = std::array<std::uint8_t, 16>;

class Connection {
 public:
  // Opens the driver and the MM's session; throws RunFailed.
  explicit Connection(const Target& target);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Registers the IOMs; an MM that reports its reset flag is brought online
  // first. Flags of the modules (0xC00 + port) do not stop it.
  void registerIoms();
  // The registered model at port (0 for none), after registerIoms().
  std::int16_t model(std::uint8_t port) const { return productIds_.at(port); }
  std::int16_t iomCount() const { return iomCount_; }
  // The driver-kept status bytes registering reported, and its result.
  const IomStatus& registeredStatus() const { return registeredStatus_; }
  std::uint32_t registerResult() const { return registerResult_; }

  // The model at port when it is one of models; otherwise throws what the
  // library would return for a module action there (0x600 or 0x700 + port).
  std::int16_t requireModel(std::uint8_t port, std::initializer_list<std::int16_t> models,
                            const std::string& what) const;

  // Takes a transaction, lets build append to it, and executes it. Returns the
  // status; iomStatus receives the 16 status bytes.
  std::uint32_t run(const std::function<void(Q77_HTRANSACT)>& build, IomStatus* iomStatus = nullptr, int retries = -1);
  // The same; a status other than 0 throws CallFailed with what.
  void runChecked(const std::function<void(Q77_HTRANSACT)>& build, const std::string& what);

  const Target& target() const { return target_; }
  static constexpr std::uint32_t kHbd = 0;

 private:
  Target target_;
  // Set before the driver opens, removed after it closed.
  std::unique_ptr<PcapCapture> capture_;
  std::array<std::int16_t, 16> productIds_{};
  IomStatus registeredStatus_{};
  std::int16_t iomCount_ = 0;
  std::uint32_t registerResult_ = 0;
};

// "1.05": a firmware version, major in the high byte.
std::string firmwareText(std::uint16_t version);
// "0F 00": bytes in hex.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace q77cli
