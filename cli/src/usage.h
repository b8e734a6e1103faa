// Usage lines that name the whole command, positionals of every level
// included: "Usage: q77 [OPTIONS] dio ADDRESS PORT get".
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace q77cli {

class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override;
};

// The usage line of app, as --help prints it.
std::string usageOf(const CLI::App* app);
// The deepest subcommand of app the command line named.
const CLI::App* deepestParsed(const CLI::App* app);

}  // namespace q77cli
