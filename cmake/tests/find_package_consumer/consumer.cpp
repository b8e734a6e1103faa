// Registers the IOMs of one MM and prints the map, through an installed q7700.
#include <q7700.h>

#include <cstdint>
#include <cstdio>

// Opens the driver and one board at the given address, registers its modules in a single call and
// lists the ports whose id is not Q77_MODEL_NONE. A wrong argument count exits with 2, a failed
// open with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: find_package_consumer MM-ADDRESS\n");
    return 2;
  }
  if (Q77_DriverOpen(1) != 0 || Q77_BoardOpen(0, "0", argv[1]) != 0) {
    std::fprintf(stderr, "find_package_consumer: cannot open the MM session\n");
    return 1;
  }
  std::int16_t count = 0;
  std::int16_t ids[16] = {};
  const std::uint32_t status = Q77_RegisterAllIoms(0, 1000, &count, ids, nullptr, 1);
  std::printf("find_package consumer, library %s: %d IOMs at %s: %s\n", Q77_DriverVersion(), count, argv[1],
              Q77_StatusText(status));
  for (int port = 0; port < 16; ++port) {
    if (ids[port] != Q77_MODEL_NONE) std::printf("  port %d: %d\n", port, ids[port]);
  }
  Q77_DriverClose();
  // A failed registration still prints its status text before this turns it into 1.
  return status == Q77_ERR_NONE ? 0 : 1;
}
