// The MM's own subcommands: `scan` (what is plugged in, and the MM's state)
// and `ping` (no-op round trips).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

struct ScanArgs {
  std::string address;
};

struct PortInfo {
  std::int16_t productId = 0;  // what the module reports
  std::uint16_t firmware = 0;
};

void scanOne(const ScanArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach(true);
  const bool unbound = c.attachResult() == Q77_ERR_MM_RESET;

  std::uint16_t link = 0;
  std::uint8_t interlocks = 0;
  std::int16_t mmProduct = 0;
  std::uint16_t mmFirmware = 0;
  const std::uint32_t mmResult = c.runChecked(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7705_GetLinkStatus(t, &link);
        Q77_Sched7705_GetInterlocks(t, &interlocks);
        Q77_Sched7700_IomGetProductID(t, Q77_MM_PORT, &mmProduct);
        Q77_Sched7700_GetFirmwareVersion(t, Q77_MM_PORT, &mmFirmware);
      },
      args.address + ": read the MM's state");

  // Linked ports report their product ID even when the library knows no such model.
  std::array<PortInfo, 16> ports{};
  IomStatus status{};
  const std::uint32_t read = c.run(
      [&](Q77_HTRANSACT t) {
        for (std::uint8_t p = 0; p < 16; ++p) {
          if (!(link & (1u << p))) continue;
          Q77_Sched7700_IomGetProductID(t, p, &ports[p].productId);
          Q77_Sched7700_GetFirmwareVersion(t, p, &ports[p].firmware);
        }
      },
      &status);
  if (!Q77_STATUS_ANSWERED(read)) throw CallFailed(args.address + ": read the IOMs", read);
  const bool mmReset = mmResult == Q77_ERR_MM_RESET || read == Q77_ERR_MM_RESET;

  std::uint32_t stats[3] = {0, 0, 0};
  Q77_ReadStatistics(Connection::kHbd, stats);

  char line[160];
  std::string text;
  std::snprintf(line, sizeof line, "MM %s: model %d, firmware %s, %d IOM%s attached\n", args.address.c_str(),
                mmProduct, firmwareText(mmFirmware).c_str(), c.iomCount(), c.iomCount() == 1 ? "" : "s");
  text += line;
  text += "port  model  firmware  status\n";
  std::vector<std::string> portsJson;
  for (std::uint8_t p = 0; p < 16; ++p) {
    if (!(link & (1u << p))) continue;
    const bool known = c.model(p) != Q77_MODEL_NONE;
    const std::uint8_t flags = status[p] | c.attachedStatus()[p];
    std::snprintf(line, sizeof line, "%4u  %5d  %8s  0x%02X%s\n", p, ports[p].productId,
                  firmwareText(ports[p].firmware).c_str(), flags, known || unbound ? "" : "  (model unknown to the library)");
    text += line;
    portsJson.push_back(JsonObject()
                            .add("port", p)
                            .add("model", ports[p].productId)
                            .add("registered", known)
                            .add("firmware", firmwareText(ports[p].firmware))
                            .add("status", flags)
                            .str());
  }
  std::snprintf(line, sizeof line, "link status 0x%04X, interlocks 0x%02X\n", link, interlocks);
  text += line;
  if (mmReset) text += "MM status 0x80: reset since the flag was last cleared (q77 --reset brings it online)\n";
  std::snprintf(line, sizeof line, "statistics: sent %u, received %u, retries %u\n", stats[0], stats[1], stats[2]);
  text += line;
  text += std::string("library ") + Q77_DriverVersion() + "\n";

  print(globals, text,
        JsonObject()
            .add("address", args.address)
            .addRaw("mm", JsonObject()
                              .add("model", mmProduct)
                              .add("firmware", firmwareText(mmFirmware))
                              .add("status", mmReset ? 0x80 : 0)
                              .str())
            .add("iom_count", c.iomCount())
            .addRaw("ioms", jsonArray(portsJson))
            .add("link_status", link)
            .add("interlocks", interlocks)
            .addRaw("statistics",
                    JsonObject().add("sent", stats[0]).add("received", stats[1]).add("retries", stats[2]).str())
            .add("library", Q77_DriverVersion()));
}

// Every MM of the list in turn; one that fails is reported and the next one scanned.
void scan(const ScanArgs& args, const Globals& globals) {
  const std::vector<std::string> addresses = expandAddresses(args.address);
  if (addresses.size() == 1) return scanOne(args, globals);
  int failed = 0;
  for (const std::string& address : addresses) {
    ScanArgs one{address};
    try {
      scanOne(one, globals);
    } catch (const CallFailed& e) {
      std::cerr << "q77: " << e.what() << "\n";
      if (globals.json)
        std::cout << JsonObject().add("error", e.what()).add("status", e.code()).str() << "\n";
      ++failed;
    } catch (const RunFailed& e) {
      std::cerr << "q77: " << e.what() << "\n";
      if (globals.json) std::cout << JsonObject().add("error", e.what()).str() << "\n";
      ++failed;
    }
    std::cout.flush();
  }
  if (failed > 0)
    throw RunFailed(std::to_string(failed) + " of " + std::to_string(addresses.size()) + " MMs could not be scanned");
}

struct PingArgs {
  std::string address;
  int count = 0;  // 0: until Ctrl+C
  double interval = 1.0;  // seconds
};

// One no-op to the MM per interval, each one datagram without resends.
int ping(const PingArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  if (!globals.json && !globals.csv) std::cout << "PING " << args.address << ": no-op transactions to the MM" << std::endl;
  std::vector<double> times;
  int sent = 0;
  for (int seq = 1; (args.count == 0 || seq <= args.count) && !stopRequested(); ++seq) {
    if (seq > 1 && !sleepUnlessStopped(static_cast<int>(args.interval * 1000))) break;
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t result = 0;
    try {
      result = c.run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, Q77_MM_PORT); }, nullptr, 0);
    } catch (const Interrupted&) {
      break;  // as ping: the transaction under way is not counted
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++sent;
    // Any answer is an answer; the MM's flags ride along with it.
    const bool answered = Q77_STATUS_ANSWERED(result);
    if (answered) times.push_back(ms);
    JsonObject json;
    json.add("seq", seq).add("status", result).add("status_text", statusText(result));
    if (answered) json.add("ms", ms);
    char line[200];
    if (answered && result == Q77_ERR_NONE)
      std::snprintf(line, sizeof line, "seq=%d time=%.3f ms\n", seq, ms);
    else if (answered)
      std::snprintf(line, sizeof line, "seq=%d time=%.3f ms: %s (%s)\n", seq, ms, statusText(result).c_str(),
                    hexCode(result).c_str());
    else
      std::snprintf(line, sizeof line, "seq=%d %s (%s)\n", seq, statusText(result).c_str(), hexCode(result).c_str());
    print(globals, line, json);
  }
  const int received = static_cast<int>(times.size());
  const double loss = sent == 0 ? 0.0 : 100.0 * (sent - received) / sent;
  JsonObject summary;
  summary.add("address", args.address).add("sent", sent).add("received", received).add("loss_percent", loss);
  char text[300];
  int n = std::snprintf(text, sizeof text, "--- %s ping statistics ---\n%d sent, %d answered, %.0f%% loss",
                        args.address.c_str(), sent, received, loss);
  if (received > 0) {
    const double minMs = *std::min_element(times.begin(), times.end());
    const double maxMs = *std::max_element(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    summary.add("min_ms", minMs).add("avg_ms", sum / received).add("max_ms", maxMs);
    std::snprintf(text + n, sizeof text - n, ", round trip min/avg/max = %.3f/%.3f/%.3f ms\n", minMs, sum / received,
                  maxMs);
  } else {
    std::snprintf(text + n, sizeof text - n, "\n");
  }
  // Under --csv the rows are the replies; the summary goes to standard error.
  if (globals.csv)
    std::cerr << text;
  else
    print(globals, text, summary);
  // As ping: failure only when nothing answered.
  return received > 0 ? 0 : 1;
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto scanArgs = std::make_shared<ScanArgs>();
  CLI::App* scanCommand = app.add_subcommand(
      "scan", "attach to the IOMs (changing none) and print the IOM map, link status, interlocks, the MM's version and statistics");
  addAddressList(*scanCommand, scanArgs->address);
  scanCommand->callback([scanArgs, &globals] { scan(*scanArgs, globals); });

  auto pingArgs = std::make_shared<PingArgs>();
  CLI::App* pingCommand =
      app.add_subcommand("ping", "send no-op transactions to the MM and print loss and round-trip times");
  addAddress(*pingCommand, pingArgs->address);
  pingCommand->add_option("-c,--count", pingArgs->count, "stop after N transactions (default: until Ctrl+C)")
      ->check(CLI::Range(1, 1000000));
  pingCommand->add_option("-i,--interval", pingArgs->interval, "seconds between transactions (0.2: 200 ms)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  pingCommand->footer("Exit status 1 only when the MM answered none.\n");
  pingCommand->callback([pingArgs, &globals] {
    if (ping(*pingArgs, globals) != 0) throw RunFailed(pingArgs->address + ": the MM answered no transaction");
  });
}

}  // namespace

extern const CommandFamily kMmFamily{"mm", addCommands, nullptr, nullptr};

}  // namespace q77cli
