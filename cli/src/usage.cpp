#include "usage.h"

#include <vector>

namespace q77cli {
namespace {

std::string level(const CLI::App* app, const CLI::Formatter& formatter) {
  std::string out = app->get_parent() == nullptr ? "q77" : app->get_name();
  const auto options = app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
  if (!options.empty()) out += " [OPTIONS]";
  for (const CLI::Option* o : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
    std::string name = o->get_name(true, false);
    if (o->get_items_expected_max() > 1) name += "...";
    out += " " + (o->get_required() ? name : "[" + name + "]");
  }
  (void)formatter;
  return out;
}

}  // namespace

std::string UsageFormatter::make_usage(const CLI::App* app, std::string) const {
  std::vector<const CLI::App*> chain;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) chain.insert(chain.begin(), a);
  std::string out = "Usage:";
  for (const CLI::App* a : chain) out += " " + level(a, *this);
  if (!app->get_subcommands([](const CLI::App* s) { return !s->get_disabled() && !s->get_name().empty(); }).empty())
    out += app->get_require_subcommand_min() == 0 ? " [COMMAND]" : " COMMAND";
  return out + "\n";
}

std::string usageOf(const CLI::App* app) { return UsageFormatter().make_usage(app, ""); }

const CLI::App* deepestParsed(const CLI::App* app) {
  for (const CLI::App* sub : app->get_subcommands()) return deepestParsed(sub);
  return app;
}

}  // namespace q77cli
