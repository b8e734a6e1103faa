/* Switches relays through an installed q7700, built with pkg-config's flags. */
#include <q7700.h>
#include <stdio.h>

/* Registers the modules, takes the first port that reports a 7785, and sets and reads back its
   relays in one transaction. A second transaction then shows the status text of a request to the
   fixed port 5. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pkg_config_consumer MM-ADDRESS\n");
    return 2;
  }
  if (Q77_DriverOpen(1) != 0 || Q77_BoardOpen(0, "0", argv[1]) != 0) {
    fprintf(stderr, "pkg_config_consumer: cannot open the MM session\n");
    return 1;
  }
  int16_t ids[16] = {0};
  uint32_t status = Q77_RegisterAllIoms(0, 1000, NULL, ids, NULL, 1);
  int relayPort = -1;
  for (int port = 0; port < 16 && relayPort < 0; ++port) {
    /* With the only 7785 at port 7, relayPort becomes 7 and the loop ends; with none it stays -1
       and the relay step is skipped. */
    if (ids[port] == Q77_MODEL_7785) relayPort = port;
  }
  printf("pkg-config consumer, library %s: registering: %s\n", Q77_DriverVersion(), Q77_StatusText(status));
  if (relayPort >= 0) {
    uint8_t relays = 0x81, readBack = 0;
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    Q77_Sched7785_SetOutputs(t, (uint8_t)relayPort, &relays);
    Q77_Sched7785_GetOutputs(t, (uint8_t)relayPort, &readBack);
    /* readBack is printed only after this call, and its status replaces the registration's in the
       exit code. */
    status = Q77_SchedExecute(t, 1000, NULL);
    printf("relays at port %d: set 0x%02X, read 0x%02X: %s\n", relayPort, relays, readBack, Q77_StatusText(status));
  }
  /* A failure comes with words too. */
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  uint8_t unused = 0;
  /* The status printed is the one from scheduling, kept apart from status so that it does not
     change the exit code. */
  const uint32_t empty = Q77_Sched7785_GetOutputs(t, 5, &unused);
  Q77_SchedExecute(t, 1000, NULL);
  printf("relays at port 5: %s (0x%03X)\n", Q77_StatusText(empty), (unsigned)empty);
  Q77_DriverClose();
  return status == Q77_ERR_NONE ? 0 : 1;
}
