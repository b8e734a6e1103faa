# Tests the Windows build leaves out, each with its reason.
#   Q7700_WINDOWS_SKIPPED_PROGRAMS  whole test programs that are not built
#   Q7700_WINDOWS_SKIPPED_SOURCES   test files left out of the program they belong to
#   Q7700_WINDOWS_EXCLUDED_<program> test cases (gtest patterns) a program runs without
set(Q7700_WINDOWS_SKIPPED_PROGRAMS
  # Counts allocations in a child made with fork() and a pipe; Windows has no fork.
  q7700_core_allocation_test
  # Starts q7700-sim with posix_spawn, stops it with signals and drives its
  # console on a pseudo-terminal: none of these exist on Windows.
  q7700sim_program_tests
  # Its one case serves several MMs at once, which Wine cannot (below).
  q7700_fault_soak_test
)
set(Q7700_WINDOWS_SKIPPED_SOURCES
  # Pseudo-terminal far sides of COM ports: Windows has no pseudo-terminals.
  com_pty_test.cpp
  # The COM gateway's cases type into the COM ports' pseudo-terminal far sides.
  com_gateway_test.cpp
  # Lowers the descriptor limit with setrlimit to make sockets run out; Windows has no such limit.
  lifecycle_test.cpp
)

# Under Wine a datagram socket bound to a loopback address other than
# 127.0.0.1 is bound to every address: a second simulated MM (127.0.0.2 and
# up) cannot bind port 10000 beside the first (WSAEADDRINUSE), and answers
# leave from 127.0.0.1 whatever the socket was bound to.
set(Q7700_WINDOWS_EXCLUDED_q7700sim_console_tests
  ConsoleMmSelection.CommandsGoToTheSelectedMm          # a second MM
  ConsoleSet.EveryDocumentedKeyTakesItsValueAsConfigureDoes)  # two rigs side by side
set(Q7700_WINDOWS_EXCLUDED_q7700sim_model_tests
  "Modes/OneStretchOrEdgeByEdge.*")                     # two rigs side by side
set(Q7700_WINDOWS_EXCLUDED_q7700sim_fault_tests
  FaultInjection.RandomDropsRepeatForTheSameSeed        # a second simulator on 127.0.0.3
  Hooks.SilenceDuplicateAndAnotherSourceAddress         # checks the answer's source address
  Hooks.TheCaptureSeesEachDatagramAsItLeavesWithItsRealEnds)  # the bound address reads 0.0.0.0
set(Q7700_WINDOWS_EXCLUDED_q7700sim_com_tests
  ComUdpTest.EachPortAnswersFromItsOwnUdpPort)          # checks the answer's source address

set(Q7700_WINDOWS_EXCLUDED_q7700sim_rack_tests
  # Expects the Linux text of a missing file (Windows words it differently)
  # and the POSIX devices /dev/zero and /nonexistent as paths.
  RackFile.APathThatIsNoReadableRackFileIsNamedWithTheReason
  # Writes a Windows path with backslashes into a TOML basic string.
  RackFile.AnEepromFileThatCannotBeKeptIsAnErrorAtItsLine)
set(Q7700_WINDOWS_EXCLUDED_q7700sim_strain_gauge_tests
  # The test writes a Windows path with backslashes into a TOML basic string.
  StrainGaugeRack.ALoadCellFromTheRackFileAndAnEepromThatOutlivesTheSimulator)
set(Q7700_WINDOWS_EXCLUDED_q7700_core_integration_tests
  # Its fixture serves two MMs; when the second cannot bind, the fixture's
  # tear-down reads the rack it never made and the program crashes.
  "TraceTest.*"
  "TraceOnTheTestsNetwork.*"
  # The simulator answers from a second address, which under Wine leaves from 127.0.0.1.
  TransportTest.OnlyForeignAnswersEndInATimeout)
