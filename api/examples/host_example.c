/*
 * host_example - brings one MM online and exercises its modules.
 *
 *   q7700-example [MM address]     (default 127.0.0.2, the simulator's default rack)
 *
 * Opens the driver, resets the MM's network, registers its IOMs, prints the
 * IOM map and the traffic statistics, then sets outputs on the first 7729 and
 * reads them back as inputs, and switches the relays of the first 7785.
 */
#include <stdio.h>
#include <string.h>

#include "q7700.h"

enum { IOM_PORTS = 16, TIMEOUT_MS = 1000, RETRIES = 1 };

static int findPort(const int16_t productIds[IOM_PORTS], int16_t model) {
  for (int port = 0; port < IOM_PORTS; ++port) {
    if (productIds[port] == model) return port;
  }
  return -1;
}

static uint32_t readFirmwareVersion(uint8_t port, uint16_t* version) {
  Q77_HTRANSACT t = Q77_SchedOpen(0, RETRIES);
  if (t == NULL) return Q77_ERR_BAD_TRANSACTION;
  Q77_Sched7700_GetFirmwareVersion(t, port, version);
  return Q77_SchedExecute(t, TIMEOUT_MS, NULL);
}

static void printIomMap(const int16_t productIds[IOM_PORTS]) {
  printf("IOM map:\n");
  for (int port = 0; port < IOM_PORTS; ++port) {
    if (productIds[port] == Q77_MODEL_NONE) continue;
    uint16_t version = 0;
    const uint32_t status = readFirmwareVersion((uint8_t)port, &version);
    if (status == Q77_ERR_NONE) {
      printf("  port %2d: product %d, firmware %u.%02u\n", port, productIds[port], version >> 8, version & 0xFFu);
    } else {
      printf("  port %2d: product %d, firmware unreadable (0x%03X)\n", port, productIds[port], (unsigned)status);
    }
  }
}

static void printStatistics(void) {
  uint32_t stats[3] = {0, 0, 0};
  if (Q77_ReadStatistics(0, stats)) {
    printf("statistics: sent %u, received %u, retries %u\n", (unsigned)stats[0], (unsigned)stats[1],
           (unsigned)stats[2]);
  }
}

/* Drives two output patterns onto the 7729 and reads the inputs wired to them. */
static void exercise7729(uint8_t port) {
  const uint8_t outputs[2] = {0xA5, 0x3C};
  uint8_t inputs[2] = {0, 0};
  Q77_HTRANSACT t = Q77_SchedOpen(0, RETRIES);
  if (t == NULL) return;
  Q77_Sched7729_SetOutputs(t, port, outputs);
  Q77_Sched7729_GetInputs(t, port, inputs);
  const uint32_t status = Q77_SchedExecute(t, TIMEOUT_MS, NULL);
  printf("7729 at port %u: outputs %02X %02X -> inputs %02X %02X (status 0x%03X)\n", port, outputs[0], outputs[1],
         inputs[0], inputs[1], (unsigned)status);
}

/* Switches relays CH0 and CH7 on and reads the relay states back. */
static void exercise7785(uint8_t port) {
  const uint8_t relays = 0x81;
  uint8_t readBack = 0;
  Q77_HTRANSACT t = Q77_SchedOpen(0, RETRIES);
  if (t == NULL) return;
  Q77_Sched7785_SetOutputs(t, port, &relays);
  Q77_Sched7785_GetOutputs(t, port, &readBack);
  const uint32_t status = Q77_SchedExecute(t, TIMEOUT_MS, NULL);
  printf("7785 at port %u: relays %02X -> read back %02X (status 0x%03X)\n", port, relays, readBack,
         (unsigned)status);
}

int main(int argc, char** argv) {
  const char* mmAddress = argc > 1 ? argv[1] : "127.0.0.2";
  printf("q7700 driver version %s\n", Q77_DriverVersion());

  if (Q77_DriverOpen(1) != 0) {
    fprintf(stderr, "the driver could not be opened\n");
    return 1;
  }
  const uint32_t opened = Q77_BoardOpen(0, NULL, mmAddress);
  if (opened != 0) {
    fprintf(stderr, "the MM session for %s could not be opened (%u)\n", mmAddress, (unsigned)opened);
    Q77_DriverClose();
    return 1;
  }
  if (!Q77_ResetNetwork(0)) {
    fprintf(stderr, "the network of MM %s did not come online\n", mmAddress);
    Q77_DriverClose();
    return 1;
  }
  printf("MM %s is online\n", mmAddress);

  int16_t iomCount = 0;
  int16_t productIds[IOM_PORTS];
  memset(productIds, 0, sizeof productIds);
  const uint32_t registered = Q77_RegisterAllIoms(0, TIMEOUT_MS, &iomCount, productIds, NULL, RETRIES);
  if (registered != Q77_ERR_NONE) {
    fprintf(stderr, "registration failed (0x%03X)\n", (unsigned)registered);
    Q77_DriverClose();
    return 1;
  }
  printf("%d IOMs registered\n", iomCount);
  printIomMap(productIds);
  printStatistics();

  const int port7729 = findPort(productIds, Q77_MODEL_7729);
  if (port7729 >= 0) {
    exercise7729((uint8_t)port7729);
  } else {
    printf("no 7729 in this rack\n");
  }
  const int port7785 = findPort(productIds, Q77_MODEL_7785);
  if (port7785 >= 0) {
    exercise7785((uint8_t)port7785);
  } else {
    printf("no 7785 in this rack\n");
  }
  printStatistics();

  Q77_DriverClose();
  return 0;
}
