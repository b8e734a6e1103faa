// One q77 run's host: the driver opened for one MM, its session, and the IOM
// map that attaching produced. Attaching binds every port to its model and
// reads what the conversions need without changing any module: no output is
// driven, no mode written, no flag cleared. A command writes only what it
// was asked to write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "q7700.h"

namespace q77cli {

// What every subcommand that talks to an MM takes.
struct Target {
  std::string address;  // as given: a dotted IPv4 address or a host name
  int timeoutMs = 1000;
  int retries = 1;
  bool resetFirst = false;  // bring the network online before attaching
  bool verbose = false;     // show the lines the network reset writes
  std::string pcapPath;     // non-empty: capture the run's datagrams to this file
};

class TraceTap;

using IomStatus = std::array<std::uint8_t, 16>;

class Connection {
 public:
  // Resolves the address, opens the driver and the MM's session; throws RunFailed.
  explicit Connection(const Target& target);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Attaches to the IOMs (after a network reset when --reset was given).
  // Flags of the modules do not stop it; they are reported on standard error
  // and kept in attachResult(), the MM's reset flag (0x9FF) as well: the
  // ports are bound all the same.
  void attach(bool mayStayUnbound = false);
  // The model at port (0 for none), after attach().
  std::int16_t model(std::uint8_t port) const { return productIds_.at(port); }
  std::int16_t iomCount() const { return iomCount_; }
  // The driver-kept status bytes attaching reported, and its result.
  const IomStatus& attachedStatus() const { return attachedStatus_; }
  std::uint32_t attachResult() const { return attachResult_; }

  // The model at port when it is one of models; otherwise throws what the
  // library would return for a module action there (0x600 or 0x700 + port).
  std::int16_t requireModel(std::uint8_t port, std::initializer_list<std::int16_t> models,
                            const std::string& what) const;

  // Takes a transaction, lets build append to it, and executes it; Ctrl+C
  // ends the wait. Returns the status; iomStatus receives the 16 status bytes.
  std::uint32_t run(const std::function<void(Q77_HTRANSACT)>& build, IomStatus* iomStatus = nullptr, int retries = -1);
  // The same; a status whose data were not written throws CallFailed with
  // what. A flag raised with an answer (a reset flag, a model's error flag)
  // is reported once on standard error and returned.
  std::uint32_t runChecked(const std::function<void(Q77_HTRANSACT)>& build, const std::string& what);
  // Runs one of the library's blocking hbd routines on a worker so that Ctrl+C ends the wait.
  std::uint32_t call(const std::function<std::uint32_t()>& routine);
  // Reports a flag raised with an answer on standard error, once per code.
  void noteFlag(std::uint32_t code, const std::string& what);
  // The first flag raised with an answer since the last call, then 0 again.
  std::uint32_t takeFlag();
  // Flags are kept for takeFlag() only, not reported (watch shows them per line).
  void keepFlagsQuiet() { quiet_ = true; }

  // The 7741 at port's gain mask (bit i set: input i on the 100 mV range),
  // read from its answer; throws CallFailed.
  std::uint16_t readGainMask(std::uint8_t port, const std::string& what);

  const Target& target() const { return target_; }
  // The resolved dotted address the session talks to.
  const std::string& mmAddress() const { return mmAddress_; }
  static constexpr std::uint32_t kHbd = 0;

 private:
  void bringOnline();

  Target target_;
  std::string mmAddress_;
  // Set before the driver opens, removed after it closed.
  std::unique_ptr<TraceTap> tap_;
  std::array<std::int16_t, 16> productIds_{};
  IomStatus attachedStatus_{};
  std::int16_t iomCount_ = 0;
  std::uint32_t attachResult_ = 0;
  std::set<std::uint32_t> noted_;
  std::uint32_t flag_ = 0;
  bool quiet_ = false;
};

// "1.05": a firmware version, major in the high byte.
std::string firmwareText(std::uint16_t version);
// "0F 00": bytes in hex.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);
// The dotted IPv4 address of a dotted address or a host name; empty when it
// cannot be resolved, with the reason in why.
std::string resolveIpv4(const std::string& name, std::string* why = nullptr);

}  // namespace q77cli
