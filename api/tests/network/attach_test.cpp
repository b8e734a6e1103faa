// Q77_AttachAllIoms against the simulator: per model, what attaching and
// registering send (attaching sends no write: no clear of flags, no output
// driven), an output a first host drives survives a second host's attach
// where registration drives it to 0 V, and the conversions attaching sets up
// are those of registration.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/driver.h"
#include "modules/analog.h"
#include "q7700.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
namespace a = q77::modules::analog;

// One module of every model, at ports 0..7.
const std::vector<int> kModels = {7741, 7723, 7746, 7762, 7768, 7785, 7727, 7729};
constexpr std::uint8_t kAnalog = 0;

// What the library sends while binding, by name; the writes change a module.
struct Command {
  const char* name;
  int argumentBytes;
  bool write;
};
// By (model, opcode); model 7705 is the MM's own frame.
const std::map<std::pair<int, std::uint8_t>, Command>& knownCommands() {
  static const std::map<std::pair<int, std::uint8_t>, Command> commands = [] {
    std::map<std::pair<int, std::uint8_t>, Command> c;
    c[{7705, 0x00}] = {"link status", 0, false};
    for (int model : kModels) {
      c[{model, 0xF2}] = {"clear flags", 1, true};
      c[{model, 0xF5}] = {"product ID", 0, false};
      c[{model, 0xF6}] = {"firmware", 0, false};
    }
    c[{7741, 0x0D}] = {"EEPROM read", 1, false};
    c[{7741, 0x00}] = {"set output", 3, true};
    return c;
  }();
  return commands;
}

// Counts per model of each command name; "?" entries for anything unknown.
using Tally = std::map<int, std::map<std::string, int>>;

void tallyDatagram(const Bytes& datagram, Tally& tally) {
  std::size_t at = 0;
  while (at + 2 <= datagram.size()) {
    const std::uint8_t port = datagram[at];
    const std::size_t length = datagram[at + 1];
    if (length < 2 || at + length > datagram.size()) {
      ++tally[0]["? bad frame"];
      return;
    }
    const int model = port == Q77_MM_PORT ? 7705 : (port < kModels.size() ? kModels[port] : 0);
    std::size_t cmd = at + 2;
    while (cmd < at + length) {
      const auto found = knownCommands().find({model, datagram[cmd]});
      if (found == knownCommands().end()) {
        char name[32];
        std::snprintf(name, sizeof name, "? opcode 0x%02X", datagram[cmd]);
        ++tally[model][name];
        break;
      }
      ++tally[model][found->second.name];
      cmd += 1 + static_cast<std::size_t>(found->second.argumentBytes);
    }
    at += length;
  }
}

bool isWrite(const std::string& name) {
  for (const auto& [key, command] : knownCommands())
    if (name == command.name) return command.write;
  return true;  // an unknown command counts as a write
}

class Attaching : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules.emplace_back();
    for (std::size_t port = 0; port < kModels.size(); ++port)
      options.modules[0].push_back(q77test::moduleAt(static_cast<int>(port), kModels[port], 0x0300));
    return options;
  }

  // A second host: the session starts afresh, as in another process.
  void reopen() {
    Q77_BoardClose(0);
    ASSERT_EQ(Q77_BoardOpen(0, nullptr, rack().address().c_str()), 0u);
  }

  // What bind sends, tallied, with its result; without retries, so no sequence bits.
  Tally sentBy(uint32_t (*bind)(uint32_t, int32_t, int16_t*, int16_t*, uint8_t*, int32_t), uint32_t& result,
               std::array<std::int16_t, 16>& ids) {
    q77test::WireCapture wire(rack().simulator());
    std::int16_t count = -1;
    std::array<std::uint8_t, 16> flags{};
    result = bind(0, 1000, &count, ids.data(), flags.data(), 0);
    EXPECT_EQ(count, static_cast<std::int16_t>(kModels.size()));
    Tally tally;
    for (const Bytes& datagram : wire.datagrams()) tallyDatagram(datagram, tally);
    return tally;
  }

  std::uint32_t run(const std::function<void(Q77_HTRANSACT)>& append) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    EXPECT_NE(t, nullptr);
    append(t);
    return Q77_SchedExecute(t, 1000, nullptr);
  }

  const a::Iom7741State& state() { return q77::modelState<a::Iom7741State>(q77::sessionOf(0)->slots[kAnalog]); }

  double outputVolts(std::uint8_t chan) {
    double volts = -99;
    EXPECT_EQ(run([&](Q77_HTRANSACT t) { Q77_Sched7741_GetAout(t, kAnalog, chan, &volts); }), 0u);
    return volts;
  }
};

void printTable(const char* title, const Tally& tally) {
  std::printf("%s\n", title);
  for (const auto& [model, commands] : tally) {
    std::string line;
    for (const auto& [name, n] : commands) line += "  " + name + " x" + std::to_string(n) + (isWrite(name) ? " (write)" : "");
    std::printf("  %-5d%s\n", model, line.c_str());
  }
}

// The rack as it powers up: every MM and module with its reset flag set.
class AttachingAfterPowerUp : public Attaching {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options = Attaching::rackOptions();
    options.clearResetFlags = false;
    return options;
  }
};

TEST_F(AttachingAfterPowerUp, SendsOnlyReadsWhereRegisteringAlsoWrites) {
  // The power-up flags do not stop attaching, and it leaves them set.
  std::array<std::int16_t, 16> ids{};
  std::uint32_t attached = 0xFFFF;
  const Tally attach = sentBy(&Q77_AttachAllIoms, attached, ids);
  EXPECT_EQ(attached, Q77_ERR_MM_RESET);  // bound, and the power-up flag reported
  for (std::size_t port = 0; port < kModels.size(); ++port) EXPECT_EQ(ids[port], kModels[port]) << port;

  reopen();
  // Registering needs the MM's flag clear, as a host's network reset leaves it.
  rack().mm().setResetTime(std::chrono::milliseconds(0));
  ASSERT_EQ(Q77_ResetNetwork(0), 1);
  std::uint32_t registered = 0xFFFF;
  const Tally reg = sentBy(&Q77_RegisterAllIoms, registered, ids);
  EXPECT_EQ(registered, 0u);
  printTable("attaching sends, per model:", attach);
  printTable("registering sends, per model:", reg);

  // The whole table: attaching reads the identities and the 7741's image.
  Tally expectedAttach;
  expectedAttach[7705] = {{"link status", 1}};
  for (int model : kModels) expectedAttach[model] = {{"product ID", 1}, {"firmware", 1}};
  expectedAttach[7741]["EEPROM read"] = 85;
  EXPECT_EQ(attach, expectedAttach);

  // Registering clears every port's flags and drives the 7741's calibrated outputs to 0 V.
  Tally expectedRegister = expectedAttach;
  for (int model : kModels) expectedRegister[model]["clear flags"] = 1;
  const int outputs = reg.count(7741) && reg.at(7741).count("set output") ? reg.at(7741).at("set output") : 0;
  EXPECT_GT(outputs, 0);
  expectedRegister[7741]["set output"] = outputs;
  EXPECT_EQ(reg, expectedRegister);

  for (const auto& [model, commands] : attach)
    for (const auto& [name, n] : commands) EXPECT_FALSE(isWrite(name)) << model << " " << name << " x" << n;
}

TEST_F(AttachingAfterPowerUp, LeavesThePowerUpFlagsSet) {
  std::array<std::uint8_t, 16> flags{};
  ASSERT_EQ(Q77_AttachAllIoms(0, 1000, nullptr, nullptr, flags.data(), 1), Q77_ERR_MM_RESET);
  for (std::size_t port = 0; port < kModels.size(); ++port) {
    EXPECT_EQ(rack().mm().statusFlags(static_cast<int>(port)) & 0x80, 0x80) << port;
    EXPECT_EQ(flags[port], 0) << port;  // no driver flag: the 7741's image was taken
  }
  EXPECT_EQ(rack().mm().statusFlags(Q77_MM_PORT) & 0x80, 0x80);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 5); }), Q77_ERR_IOM_RESET + 5);
}

// A first host drives an output; a second host that attaches reads it back as
// it is, and only a registration drives it to 0 V.
TEST_F(Attaching, LeavesTheOutputsAsTheyAre) {
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  ASSERT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7741_SetAout(t, kAnalog, 0, 2.5); }), 0u);
  const std::string driven = rack().mm().reading(kAnalog, "aout0");

  reopen();
  ASSERT_EQ(Q77_AttachAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(rack().mm().reading(kAnalog, "aout0"), driven);
  EXPECT_NEAR(outputVolts(0), 2.5, 1e-3);

  reopen();
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  EXPECT_NEAR(outputVolts(0), 0.0, 1e-3);
}

// The conversions attaching sets up from the image are those of registration:
// references, output calibrations, cold-junction offsets and the firmware's map.
TEST_F(Attaching, SetsUpTheConversionsRegistrationSetsUp) {
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  const a::Iom7741State registered = state();

  reopen();
  ASSERT_EQ(Q77_AttachAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  const a::Iom7741State attached = state();
  EXPECT_EQ(attached.AdcRef10V, registered.AdcRef10V);
  EXPECT_EQ(attached.AdcRef100mV, registered.AdcRef100mV);
  ASSERT_GT(registered.DacCount, 0);
  EXPECT_EQ(attached.DacCount, registered.DacCount);
  for (int i = 0; i < registered.DacCount; ++i) {
    EXPECT_EQ(attached.DacCal[i].DacOffset, registered.DacCal[i].DacOffset) << i;
    EXPECT_EQ(attached.DacCal[i].DacScalar, registered.DacCal[i].DacScalar) << i;
  }
  EXPECT_EQ(0, std::memcmp(attached.CjOffset, registered.CjOffset, sizeof attached.CjOffset));
  EXPECT_EQ(attached.CalWordCount, registered.CalWordCount);
  EXPECT_EQ(attached.CjSensorCount, registered.CjSensorCount);
  EXPECT_EQ(attached.Scale10V, registered.Scale10V);
  // The image was good: no driver flag on the port.
  EXPECT_EQ(q77::sessionOf(0)->slots[kAnalog].stickyStatus, 0);
}

// The modules' flags stay as attaching found them (as after power-up): a reset
// flag still reaches the next transaction to the port, as a host would see
// it, and the 7741's image read with its flag raised still counts.
TEST_F(Attaching, ClearsNoFlag) {
  for (int port : {0, 3, 255}) rack().mm().setStatusFlags(port, 0x80);
  std::array<std::int16_t, 16> ids{};
  ASSERT_EQ(Q77_AttachAllIoms(0, 1000, nullptr, ids.data(), nullptr, 1), Q77_ERR_MM_RESET);
  EXPECT_EQ(ids[kAnalog], 7741);
  EXPECT_EQ(q77::sessionOf(0)->slots[kAnalog].stickyStatus, 0);  // the image was taken
  for (int port : {0, 3, 255}) EXPECT_EQ(rack().mm().statusFlags(port) & 0x80, 0x80) << port;
  rack().mm().clearStatusFlags(255, 0x80);
  // Without the MM's flag, a module's shows where the module is addressed, not in the result.
  reopen();
  EXPECT_EQ(Q77_AttachAllIoms(0, 1000, nullptr, ids.data(), nullptr, 1), 0u);
  EXPECT_EQ(ids[kAnalog], 7741);
  rack().mm().clearStatusFlags(0, 0x80);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 3); }), Q77_ERR_IOM_RESET + 3);
  // A host that wants it clear clears it.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 3, 0x80); }), 0u);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 3); }), 0u);
}

// An identity read with a communication error at any port is suspect:
// attaching stops with that port's code, also behind a port with a reset flag
// (the lower port, which alone would decide the folded code), and binds nothing.
TEST_F(Attaching, ACommunicationErrorAnywhereStopsIt) {
  rack().mm().setStatusFlags(1, 0x80);
  rack().mm().setStatusFlags(5, 0x40);
  std::array<std::int16_t, 16> ids{};
  std::int16_t count = -1;
  EXPECT_EQ(Q77_AttachAllIoms(0, 1000, &count, ids.data(), nullptr, 1), Q77_ERR_IOM_COMM + 5);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 0);
}

}  // namespace
