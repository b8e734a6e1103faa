// Both address parsers against arbitrary text. The dotted parser, which MM
// addresses go through, accepts exactly the canonical texts "a.b.c.d" (what
// inet_ntop prints for the address); whatever it accepts, the classic parser
// of local addresses reads as the same address.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "core/platform/socket.h"
#include "fuzz_check.h"

using q77::platform::parseDottedIpv4;
using q77::platform::parseIpv4;

namespace {

std::string canonical(std::uint32_t address) {
  char text[INET_ADDRSTRLEN];
  in_addr raw{};
  raw.s_addr = address;
  FUZZ_CHECK(inet_ntop(AF_INET, &raw, text, sizeof text) != nullptr);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The exports take zero-terminated text: an embedded zero ends it.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* text = bytes.c_str();

  std::uint32_t dotted = 0;
  std::uint32_t classic = 0;
  const bool dottedParsed = parseDottedIpv4(text, &dotted);
  const bool classicParsed = parseIpv4(text, &classic);
  if (dottedParsed) {
    FUZZ_CHECK(classicParsed && classic == dotted);
    FUZZ_CHECK(canonical(dotted) == text);
  }
  if (classicParsed && canonical(classic) == text) FUZZ_CHECK(dottedParsed);

  std::uint32_t untouched = 0x01020304;
  FUZZ_CHECK(!parseDottedIpv4(nullptr, &untouched) && untouched == 0x01020304);
  return 0;
}
