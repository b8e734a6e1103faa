// Number texts of the rack file and the console.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q7700sim {

// Decimal, or hexadecimal with 0x; an optional leading minus. 64 bits on
// every system, so 32-bit words such as 0xA0180000 read alike everywhere.
std::optional<long long> parseInteger(const std::string& text);
// "1.05" (major.minor, two minor digits) or a 16-bit number such as 0x0105.
std::optional<std::uint16_t> parseFirmware(const std::string& text);

// "0x5A".
std::string hexByte(unsigned value);
// "01 A5 FF".
std::string hexBytes(const std::vector<std::uint8_t>& bytes);
// 0x0105 as "1.05".
std::string versionText(std::uint16_t version);

}  // namespace q7700sim
