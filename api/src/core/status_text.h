// The table of the library's result codes behind Q77_StatusText,
// Q77_DriverOpenText and Q77_BoardOpenText: each define of q7700.h with its
// value, name and words, so that a test can hold the header against it.
#pragma once

#include <cstdint>
#include <span>

namespace q77 {

struct NamedCode {
  std::uint32_t value;
  const char* name;
  const char* text;  // for an alias: the name it stands beside
};

struct ResultTables {
  std::span<const NamedCode> statusCodes;   // codes that stand for themselves
  std::span<const NamedCode> portClasses;   // classes whose detail is a port
  std::span<const NamedCode> classMembers;  // named codes inside a port class
  std::span<const NamedCode> aliases;       // second names of a value
  std::span<const NamedCode> driverOpenResults;
  std::span<const NamedCode> boardOpenResults;
};

ResultTables resultTables();

}  // namespace q77
