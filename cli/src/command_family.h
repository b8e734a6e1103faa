// A family of q77 subcommands: one file per family of modules (or of MM
// services) adds its subcommands to the program and, where it can, a
// one-line reading for `q77 watch`. families.cpp lists them all.
//
// Every run attaches to the IOMs, which changes no module; a command writes
// only what it was asked to write. The host-side caches of the library
// (7741 types, counter settings, strain calibrations) start empty in each run.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "connection.h"
#include "json.h"

namespace q77cli {

// Options every subcommand shares.
struct Globals {
  bool json = false;
  bool csv = false;
  bool verbose = false;
  int timeoutMs = 1000;
  int retries = 1;
  bool resetFirst = false;
  std::string pcapPath;
};

// One reading of a port for `q77 watch`: text for people, an object for
// --json and --csv, and the worst flag raised with it (0: none).
struct Reading {
  std::string text;
  JsonObject json;
  std::uint32_t status = 0;
  std::string warning;  // why the value could be wrong; empty when it is good
};

// What `watch` passes on to a family's reading: the 7741's types and units.
struct WatchOptions {
  std::vector<std::string> types;  // empty: the module's own ranges
  std::string units = "C";
  bool additiveJunction = false;
};

struct CommandFamily {
  const char* name;
  void (*addCommands)(CLI::App& app, const Globals& globals);
  // May be null: the family has nothing `watch` can repeat.
  bool (*watches)(std::int16_t model);
  // Reads once; a reading whose value could be wrong carries a status and a warning.
  Reading (*read)(Connection& connection, std::uint8_t port, std::int16_t model, const WatchOptions& options);
};

// Every family, in the order their subcommands appear in --help.
const std::vector<const CommandFamily*>& commandFamilies();

// Shared argument helpers for the families' subcommands.
// ADDRESS, the MM's IPv4 address or host name.
void addAddress(CLI::App& command, std::string& address);
// PORT, an IOM port 0..15.
void addIomPort(CLI::App& command, int& port);
// STATE, "on" or "off".
void addOnOff(CLI::App& command, bool& on);
// The Target of a run from the address and the shared options.
Target targetOf(const std::string& address, const Globals& globals);
// Prints text, or json when --json was given, or json's rows when --csv was.
void print(const Globals& globals, const std::string& text, const JsonObject& json);
// The CSV lines of a JSON object: its first array of objects becomes one row
// per element, with the object's other members repeated in each; nested
// objects become prefixed columns. header: the column names first.
std::string csvOf(const Json& object, bool header);
// "10.1.2.3,10.1.2.4", "10.1.2.3-9", names: every address of a list, in
// order; throws CLI::ValidationError for an item that is none.
std::vector<std::string> expandAddresses(const std::string& list);
// ADDRESS that takes a list and ranges.
void addAddressList(CLI::App& command, std::string& list);
// The 7741's --type values: TYPE or CHANNEL=TYPE.
CLI::Validator ainTypeValidator();
// Checks at parse time that ADDRESS is a dotted IPv4 address or a name that resolves.
CLI::Validator addressValidator();
// "0x0F", "15": one byte value; throws CLI::ValidationError.
std::uint8_t parseByte(const std::string& text);
// Checks at parse time that every value of an option is a byte.
CLI::Validator byteValidator();
std::vector<std::uint8_t> parseBytes(const std::vector<std::string>& texts);
// "127.0.0.2 port 3 (7729)": names a module in messages.
std::string modulePlace(const Connection& connection, std::uint8_t port);

}  // namespace q77cli
