// 7746: four bridge inputs for strain gauges and load cells. Each channel
// converts at the rate of its mode word on the simulator's clock and counts
// its conversions in a byte; the module supplies each bridge an excitation of
// 1.25, 2, 3 or 5 V, and the bridge voltage (mV/V times the excitation) is
// converted against a fixed full scale, so the reading follows the excitation.
// The calibration EEPROM keeps its content across resets.
#pragma once

#include "iom_model.h"

namespace q7700sim {

std::unique_ptr<IomModel> makeModel7746(const ModelSettings& settings);

}  // namespace q7700sim
