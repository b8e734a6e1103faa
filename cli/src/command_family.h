// A family of q77 subcommands: one file per family of modules (or of MM
// services) adds its subcommands to the program and, where it can, a
// one-line reading for `q77 watch`. families.cpp lists them all.
//
// Every run registers afresh, and registering runs the init routine of each
// model: a family whose init routine resets what a command set (outputs,
// calibrations, caches) reads back what it needs first and says in its
// --help that the next run undoes the setting.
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
  int timeoutMs = 1000;
  int retries = 1;
  bool resetFirst = false;
  std::string pcapPath;
};

// One reading of a port for `q77 watch`: text for people, an object for --json.
struct Reading {
  std::string text;
  JsonObject json;
};

struct CommandFamily {
  const char* name;
  void (*addCommands)(CLI::App& app, const Globals& globals);
  // May be null: the family has nothing `watch` can repeat.
  bool (*watches)(std::int16_t model);
  Reading (*read)(Connection& connection, std::uint8_t port, std::int16_t model);
};

// Every family, in the order their subcommands appear in --help.
const std::vector<const CommandFamily*>& commandFamilies();

// Shared argument helpers for the families' subcommands.
// ADDRESS, the MM's IPv4 address.
void addAddress(CLI::App& command, std::string& address);
// PORT, an IOM port 0..15.
void addIomPort(CLI::App& command, int& port);
// STATE, "on" or "off".
void addOnOff(CLI::App& command, bool& on);
// The Target of a run from the address and the shared options.
Target targetOf(const std::string& address, const Globals& globals);
// Prints text, or json when --json was given.
void print(const Globals& globals, const std::string& text, const JsonObject& json);
// "0x0F", "15": one byte value; throws CLI::ValidationError.
std::uint8_t parseByte(const std::string& text);
// Checks at parse time that every value of an option is a byte.
CLI::Validator byteValidator();
std::vector<std::uint8_t> parseBytes(const std::vector<std::string>& texts);
// "127.0.0.2 port 3 (7729)": names a module in messages.
std::string modulePlace(const Connection& connection, std::uint8_t port);

}  // namespace q77cli
