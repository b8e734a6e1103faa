// A console's commands as one table. Each row's name, usage line and
// argument count drive the dispatch, the usage errors and the help text, so
// none of them is written twice.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace q7700sim {

using ConsoleWords = std::span<const std::string>;

// Thrown by a handler whose arguments fit none of its command's forms; the
// table answers it with the command's usage line.
struct UsageError {};

template <typename Context>
struct ConsoleCommand {
  static constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

  std::string_view name;
  std::string_view usage;    // the whole command line as help shows it; forms separated by " | "
  std::size_t minArgs;       // words after the name
  std::size_t maxArgs;       // kAnyCount: no limit
  std::string (*run)(Context& context, ConsoleWords args);
  std::string_view summary;  // what it does, for help
};

// Runs words[0] from table on context with the words after it. Throws
// std::invalid_argument with "usage: ..." for a wrong argument count, and
// with unknown for a name the table does not hold.
template <typename Context, std::size_t N>
std::string runConsoleCommand(std::span<const ConsoleCommand<Context>, N> table, Context& context,
                              ConsoleWords words, const std::string& unknown) {
  for (const ConsoleCommand<Context>& command : table) {
    if (command.name != words.front()) continue;
    const ConsoleWords args = words.subspan(1);
    try {
      if (args.size() < command.minArgs || args.size() > command.maxArgs) throw UsageError{};
      return command.run(context, args);
    } catch (const UsageError&) {
      throw std::invalid_argument("usage: " + std::string(command.usage));
    }
  }
  throw std::invalid_argument(unknown);
}

// The help lines of table: the usage, and the summary from column 31 (on a
// line of its own below a usage too long for the column).
template <typename Context, std::size_t N>
std::string consoleHelpLines(std::span<const ConsoleCommand<Context>, N> table) {
  constexpr std::size_t kColumn = 29;
  std::string text;
  for (const ConsoleCommand<Context>& command : table) {
    std::string line = "  " + std::string(command.usage);
    if (command.usage.size() + 2 > kColumn)
      line += "\n" + std::string(kColumn + 2, ' ');
    else
      line.resize(kColumn + 2, ' ');
    text += line + std::string(command.summary) + "\n";
  }
  return text;
}

// The names of table, comma-separated, for a one-line overview.
template <typename Context, std::size_t N>
std::string consoleCommandNames(std::span<const ConsoleCommand<Context>, N> table) {
  std::string names;
  for (const ConsoleCommand<Context>& command : table) names += (names.empty() ? "" : ", ") + std::string(command.name);
  return names;
}

}  // namespace q7700sim
