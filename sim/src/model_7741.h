// 7741: sixteen analog inputs on a ±10.24 V or ±102.4 mV range (16-bit ADC),
// eight analog outputs, cold-junction sensors on the board, and the 256-byte
// calibration EEPROM. Its inputs carry real physics: a voltage, an output
// wired back, or a thermocouple whose emf follows the reference functions
// with the board's own temperature as the cold junction.
//
// Settings (rack file `settings`, console `set PORT KEY VALUE`):
//   ain<N> = "volts 1.234567"   input N (0..15) sees a voltage
//          = "tc K 500.0"       a type B/C/E/J/K/N/R/S/T thermocouple, hot junction in degC
//          = "aout<M>"          output M (0..7), wired to the input
//   board_temp = "25.0"         degC of the board, the thermocouples' cold junction
//   noise = "0.3"               standard deviation of the ADC noise in counts
//   seed = "1"                  seeds the noise
//   eeprom = "factory"|"erased" the EEPROM's content: a valid calibration image, or all 0xFF
//   eeprom_file = "PATH"        keeps the EEPROM in a file across runs (an existing file wins)
// Readings (`get PORT NAME`): aout<M> (DAC code), gain_mask, line_freq, board_temp,
// ain<N> (the raw count the input reads now).
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7741(const ModelSettings& settings);

}  // namespace q7700sim
