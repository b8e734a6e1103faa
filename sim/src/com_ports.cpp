/*
 * Builds one ComPort per far side and looks ports up by number, with the range check kept in the
 * const overload of port().
 */
#include "com_ports.h"

#include <stdexcept>

namespace q7700sim {

ComPorts::ComPorts(const std::array<ComFarSide, kCount>& farSides) {
  for (int i = 0; i < kCount; ++i)
    ports_[static_cast<std::size_t>(i)] = std::make_unique<ComPort>(i + 1, farSides[static_cast<std::size_t>(i)]);
}

ComPort& ComPorts::port(int number) {
  // Casting const away is sound because this overload runs only on a non-const object.
  return const_cast<ComPort&>(static_cast<const ComPorts&>(*this).port(number));
}

const ComPort& ComPorts::port(int number) const {
  if (number < 1 || number > kCount) throw std::out_of_range("COM ports are numbered 1 to 4, not " + std::to_string(number));
  return *ports_[static_cast<std::size_t>(number - 1)];
}

std::string ComPorts::describe() const {
  std::string text;
  for (const auto& p : ports_) text += "  " + p->describe() + "\n";
  return text;
}

}  // namespace q7700sim
