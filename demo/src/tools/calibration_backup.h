// Calibration backups on the host: the analog module's EEPROM image (7741)
// and the strain-gauge module's calibrations (7746) saved to a JSON file
// with the module's identity (MM address, port, model, firmware, the date),
// and restored from one. A restore shows what it would change against the
// module, refuses a file of another model, and writes only the differing
// bytes or channels, through the same calls as the panels' own write and
// save. A 7741's EEPROM is read by the driver only when it registers the
// module, so after restoring one the module's reset is offered.
#pragma once

#include <QString>

#include <cstdint>

class IomPanel;

namespace calibration_backup {

// The models whose calibration can be kept: 7741 and 7746.
bool supports(std::int16_t model);

// Adds "Save calibration ..." and "Restore calibration ..." to the panel's
// context menu when its model is supported. mmAddress: its MM's address.
void addMenuEntries(IomPanel& panel, std::int16_t model, const QString& mmAddress);

// The two operations behind the entries, with the file already chosen.
void save(IomPanel& panel, std::int16_t model, const QString& mmAddress, const QString& path);
void restore(IomPanel& panel, std::int16_t model, const QString& path);

}  // namespace calibration_backup
