// The console's COM port commands. The console picks the port of its
// current MM ("com PORT ...") and hands the rest of the words here.
#pragma once

#include <string>
#include <vector>

#include "q7700sim/com_port_control.h"

namespace q7700sim {

// Runs one COM command on port and returns what it prints. Words:
//   (none) | show                       the port's state
//   far loopback|pty|none               changes the far side (pty prints its path)
//   error parity|framing|overrun        raises the flag
//   break                               a break arrives from the far side
//   close                               the MM closes the port on its own
//   receive TEXT...                     TEXT arrives from the far side (\r \n \t \\ \xHH escapes)
// Throws std::invalid_argument with a readable message for anything else.
std::string comConsoleCommand(ComPortControl& port, const std::vector<std::string>& words);

// The help lines of the commands above, for the console's help.
std::string comConsoleHelp();

// The rack file's and the console's names of the far sides; std::invalid_argument otherwise.
ComFarSide parseComFarSide(const std::string& name);

}  // namespace q7700sim
