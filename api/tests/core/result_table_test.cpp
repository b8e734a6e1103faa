// The header's result defines against the library's one table of result
// codes: every Q77_ERR_ define of q7700.h stands in the table under its name
// with its value, and the table names nothing the header lacks. (Python's
// constants are checked against the same header.) Each entry has words, and
// the exports hand out exactly those words.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/status_text.h"
#include "q7700.h"

namespace {

// Every "#define Q77_ERR_... value" of the header, by name.
std::map<std::string, std::uint32_t> headerDefines() {
  std::ifstream in(Q7700_HEADER_PATH);
  EXPECT_TRUE(in.good()) << Q7700_HEADER_PATH;
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  std::map<std::string, std::uint32_t> defines;
  const std::regex define(R"(#define\s+(Q77_ERR_[A-Z0-9_]+)\s+(0x[0-9A-Fa-f]+|[0-9]+)u?\b)");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
    defines[(*it)[1]] = static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 0));
  }
  return defines;
}

TEST(ResultTable, HoldsEveryDefineOfTheHeaderAndNothingElse) {
  const auto header = headerDefines();
  ASSERT_GT(header.size(), 30u);
  const q77::ResultTables tables = q77::resultTables();
  std::map<std::string, std::uint32_t> table;
  std::set<std::string> duplicates;
  for (auto part : {tables.statusCodes, tables.portClasses, tables.classMembers, tables.aliases,
                    tables.driverOpenResults, tables.boardOpenResults}) {
    for (const q77::NamedCode& code : part) {
      const auto [at, added] = table.emplace(code.name, code.value);
      // Q77_ERR_NONE is the success of all three result sets.
      if (!added && (at->second != code.value || code.value != 0)) duplicates.insert(code.name);
      EXPECT_NE(code.text, nullptr) << code.name;
      EXPECT_NE(std::string(code.text), "") << code.name;
    }
  }
  EXPECT_EQ(table, header);
  EXPECT_TRUE(duplicates.empty()) << *duplicates.begin();
  for (const q77::NamedCode& alias : tables.aliases) {
    ASSERT_TRUE(table.count(alias.text)) << alias.name << " stands beside " << alias.text;
    EXPECT_EQ(table.at(alias.text), alias.value) << alias.name;
  }
}

TEST(ResultTable, TheExportsHandOutItsWords) {
  const q77::ResultTables tables = q77::resultTables();
  for (const q77::NamedCode& code : tables.statusCodes) EXPECT_STREQ(Q77_StatusText(code.value), code.text) << code.name;
  for (const q77::NamedCode& code : tables.driverOpenResults)
    EXPECT_STREQ(Q77_DriverOpenText(static_cast<int32_t>(code.value)), code.text) << code.name;
  for (const q77::NamedCode& code : tables.boardOpenResults)
    EXPECT_STREQ(Q77_BoardOpenText(code.value), code.text) << code.name;
  EXPECT_STREQ(Q77_DriverOpenText(3), "unknown driver open result");
  EXPECT_STREQ(Q77_BoardOpenText(3), "unknown board open result");
  EXPECT_STREQ(Q77_BoardOpenText(256), "unknown board open result");
}

}  // namespace
