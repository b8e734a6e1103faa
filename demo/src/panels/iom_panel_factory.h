// The IOM panel for each product ID. Module panels register here as they are
// built; every other non-zero product ID gets FrmUnknownIom.
#pragma once

#include <QString>

#include <cstdint>

class IomPanel;

namespace iom_panels {

// True for the product IDs of the 7700 family's IOM models.
bool isKnownModel(std::int16_t productId);

// The text of a port's type label: the product ID for a known model, else "????".
QString typeName(std::int16_t productId);

// A new, unattached panel for a non-zero product ID.
IomPanel* create(std::int16_t productId);

}  // namespace iom_panels
