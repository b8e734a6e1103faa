// q77-bridge --config FILE: publishes the configured racks to an MQTT broker
// and takes commands from it, until SIGTERM or SIGINT.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "bridge.h"
#include "config.h"
#include "q7700.h"

int main(int argc, char** argv) {
  CLI::App app{"q77-bridge: publishes 7700 racks to an MQTT broker and takes commands from it.\n"
               "The broker password comes from the password_file or password_env the configuration names."};
  std::string configPath;
  bool checkOnly = false;
  app.set_version_flag("--version", std::string("q77-bridge ") + Q77_VERSION_STRING + " (library " +
                                        Q77_DriverVersion() + ")");
  app.add_option("-c,--config", configPath, "the bridge's TOML configuration")->required();
  app.add_flag("--check", checkOnly, "read the configuration, report what is wrong and exit");
  CLI11_PARSE(app, argc, argv);

  // SIGTERM and SIGINT are blocked before any thread starts, so every thread
  // inherits that and only the wait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A broker that closes the connection makes a write fail, not end the bridge.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    q77bridge::BridgeConfig config = q77bridge::loadConfig(configPath);
    if (checkOnly) {
      std::printf("%s: %zu MM(s), site %s, broker %s:%d\n", configPath.c_str(), config.mms.size(),
                  config.site.c_str(), config.broker.host.c_str(), config.broker.port);
      return 0;
    }
    const std::size_t mmCount = config.mms.size();
    q77bridge::Bridge bridge(std::move(config));
    bridge.start();
    std::printf("q77-bridge: %s serving %zu MM(s); stop it with SIGTERM\n", bridge.clientId().c_str(), mmCount);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::fprintf(stderr, "q77-bridge: stopping (%s)\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    bridge.stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "q77-bridge: %s\n", e.what());
    return 2;
  }
}
