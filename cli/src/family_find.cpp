// `find A.B.C.D/N`: sweeps a subnet for MMs as the application's Find MMs
// does: one no-op to each host, at most eight out at once, each waiting
// 200 ms without a retry; an MM that answers is asked for its firmware, its
// link status and the product ID and firmware of each linked port. Nothing
// else is sent: no network reset and no registration, which would change
// the modules for every host that uses them.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "command_family.h"
#include "failure.h"
#include "platform/ipv4_headers.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

constexpr int kSessions = 8;
constexpr int kProbeTimeoutMs = 200;
constexpr int kLargestPrefix = 20;  // at most 4094 hosts in one sweep

struct FindArgs {
  std::string subnet;
};

struct Subnet {
  std::uint32_t first = 0, last = 0;  // host order, the hosts without network and broadcast
};

bool parseSubnet(const std::string& text, Subnet& out, std::string& why) {
  const auto slash = text.find('/');
  const std::string address = text.substr(0, slash);
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
    why = "'" + address + "' is not an IPv4 address";
    return false;
  }
  int prefix = 24;
  if (slash != std::string::npos) {
    try {
      std::size_t used = 0;
      prefix = std::stoi(text.substr(slash + 1), &used);
      if (used != text.size() - slash - 1) prefix = -1;
    } catch (const std::exception&) {
      prefix = -1;
    }
  }
  if (prefix < kLargestPrefix || prefix > 30) {
    why = "the prefix length is " + std::to_string(kLargestPrefix) + "..30";
    return false;
  }
  const std::uint32_t mask = ~0u << (32 - prefix);
  const std::uint32_t network = ntohl(a.s_addr) & mask;
  out.first = network + 1;
  out.last = (network | ~mask) - 1;
  return true;
}

std::string dotted(std::uint32_t hostOrder) {
  in_addr a{};
  a.s_addr = htonl(hostOrder);
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, text, sizeof text);
}

// Firmware, link status and the linked ports of an MM that answered.
void describeMm(std::uint32_t hbd, const std::string& address, const Globals& globals) {
  std::uint16_t firmware = 0, link = 0;
  Q77_HTRANSACT t = Q77_SchedOpen(hbd, 1);
  if (t == nullptr) return;
  Q77_Sched7700_GetFirmwareVersion(t, Q77_MM_PORT, &firmware);
  Q77_Sched7705_GetLinkStatus(t, &link);
  std::uint32_t result = 0;
  runInterruptibly([&] { result = Q77_SchedExecute(t, kProbeTimeoutMs, nullptr); });
  if (!Q77_STATUS_ANSWERED(result)) return;
  std::int16_t models[16] = {};
  std::uint16_t firmwares[16] = {};
  t = Q77_SchedOpen(hbd, 1);
  if (t == nullptr) return;
  for (std::uint8_t p = 0; p < 16; ++p) {
    if (!(link & (1u << p))) continue;
    Q77_Sched7700_IomGetProductID(t, p, &models[p]);
    Q77_Sched7700_GetFirmwareVersion(t, p, &firmwares[p]);
  }
  runInterruptibly([&] { result = Q77_SchedExecute(t, kProbeTimeoutMs, nullptr); });
  std::string text = address + ": MM firmware " + firmwareText(firmware) + ", link status ";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", link);
  text += hex;
  std::vector<std::string> ioms;
  for (std::uint8_t p = 0; p < 16; ++p) {
    if (!(link & (1u << p))) continue;
    text += ", " + std::to_string(p) + ": " + std::to_string(models[p]) + " " + firmwareText(firmwares[p]);
    ioms.push_back(
        JsonObject().add("port", p).add("model", models[p]).add("firmware", firmwareText(firmwares[p])).str());
  }
  print(globals, text + "\n",
        JsonObject()
            .add("address", address)
            .add("firmware", firmwareText(firmware))
            .add("link_status", link)
            .addRaw("ioms", jsonArray(ioms)));
}

void find(const FindArgs& args, const Globals& globals) {
  Subnet subnet;
  std::string why;
  parseSubnet(args.subnet, subnet, why);
  const std::int32_t opened = Q77_DriverOpen(kSessions);
  if (opened != 0)
    throw RunFailed("open the driver: " + std::string(Q77_DriverOpenText(opened)) + " (" + std::to_string(opened) +
                    ")");
  int found = 0, probed = 0;
  try {
    for (std::uint32_t base = subnet.first; base <= subnet.last && !stopRequested(); base += kSessions) {
      struct Probe {
        std::uint32_t address;
        Q77_HTRANSACT t = nullptr;
        bool answered = false;
      };
      std::vector<Probe> probes;
      for (std::uint32_t a = base; a <= subnet.last && a < base + kSessions; ++a) {
        const auto hbd = static_cast<std::uint32_t>(probes.size());
        Probe probe{a};
        if (Q77_BoardOpen(hbd, "0", dotted(a).c_str()) == 0) {
          probe.t = Q77_SchedOpen(hbd, 0);
          if (probe.t != nullptr) {
            Q77_Sched7700_Nop(probe.t, Q77_MM_PORT);
            if (Q77_SchedExecuteStart(probe.t, kProbeTimeoutMs) != Q77_ERR_NONE) {
              Q77_SchedExecuteFinish(probe.t, nullptr);
              probe.t = nullptr;
            }
          }
        }
        probes.push_back(probe);
        ++probed;
      }
      for (Probe& p : probes) {
        if (p.t == nullptr) continue;
        std::uint32_t result = 0;
        runInterruptibly([&] { result = Q77_SchedExecuteWait(p.t); });
        Q77_SchedExecuteFinish(p.t, nullptr);
        p.answered = Q77_STATUS_ANSWERED(result);
      }
      for (std::size_t i = 0; i < probes.size(); ++i) {
        if (probes[i].answered) {
          ++found;
          describeMm(static_cast<std::uint32_t>(i), dotted(probes[i].address), globals);
        }
        Q77_BoardClose(static_cast<std::uint32_t>(i));
      }
    }
  } catch (const Interrupted&) {
    // the summary below still tells what was swept
  }
  if (!workAbandoned()) Q77_DriverClose();
  char text[160];
  std::snprintf(text, sizeof text, "--- %s: %d MM%s answered of %d addresses ---\n", args.subnet.c_str(), found,
                found == 1 ? "" : "s", probed);
  if (globals.json)
    std::cout << JsonObject().add("subnet", args.subnet).add("answered", found).add("probed", probed).str() << "\n";
  else
    (globals.csv ? std::cerr : std::cout) << text;
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<FindArgs>();
  CLI::App* command = app.add_subcommand(
      "find", "sweep a subnet for MMs: one no-op per address, no reset and no registration");
  command->add_option("SUBNET", args->subnet, "A.B.C.D/N, N 20..30 (default /24)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            Subnet s;
            std::string why;
            return parseSubnet(text, s, why) ? std::string() : why;
          },
          "SUBNET"));
  command->footer("Eight addresses at a time, each waiting 200 ms without a retry. Ctrl+C ends the sweep.\n");
  command->callback([args, &globals] { find(*args, globals); });
}

}  // namespace

extern const CommandFamily kFindFamily{"find", addCommands, nullptr, nullptr};

}  // namespace q77cli
