/*
 * q7700.h - programming interface of the 7700 modular Ethernet I/O system.
 *
 * A host opens the driver for a fixed number of main modules (MMs), opens one
 * session per MM by board handle (hbd), brings the MM's network online,
 * registers its I/O modules (IOMs) and then runs transactions: batches of
 * actions that travel to the MM as one UDP datagram and come back as one.
 *
 * Plain C, usable from C and C++. Every export begins with Q77_.
 *
 * Pointer arguments: where a call needs the value behind a pointer, a null
 * gives Q77_ERR_NULL_POINTER (a scheduling export records it in the
 * transaction like any other failure); calls without a status return 0 and
 * write nothing. The pointers documented as optional may be null.
 */
#ifndef Q7700_H
#define Q7700_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: the one source that the build, the packages and the
 * Python package read. Q77_DriverVersion returns Q77_VERSION_STRING. */
#define Q77_VERSION_MAJOR 2
#define Q77_VERSION_MINOR 0
#define Q77_VERSION_PATCH 5
#define Q77_VERSION_STRING "2.0.5"

#if defined(Q7700_BUILDING_LIBRARY)
#define Q77_API __attribute__((visibility("default")))
#else
#define Q77_API
#endif

/* ---- Status codes --------------------------------------------------------
 * Unsigned 32-bit. 0 is success. Class in bits 8..11, detail in bits 0..7:
 * for the per-port classes (0x4, 0x6, 0x7, 0x8, 0x9, 0xC) the detail is the
 * IOM port 0..15, or 0xFF for the MM itself.
 */
#define Q77_ERR_NONE              0x000u /* success */
#define Q77_ERR_PENDING           0x001u /* the transaction has not completed yet (not a failure) */
#define Q77_ERR_CAL_STORE         0x008u /* strain-gauge calibration store flag; alone: bad record checksum */
#define Q77_ERR_TOO_BIG           0x100u /* a size limit of the transaction (or a COM payload) is exceeded */
#define Q77_ERR_BAD_TRANSACTION   0x300u /* no such taken transaction, or none could be taken */
#define Q77_ERR_STARTED           0x301u /* the transaction was started already: it executes once per take */
#define Q77_ERR_RESPONSE          0x400u /* + port: the response does not match the command */
#define Q77_ERR_MM_OFFLINE        0x500u /* the MM session is not open, or it is being closed */
#define Q77_ERR_NO_IOM            0x600u /* + port: no known IOM model registered at the port */
#define Q77_ERR_WRONG_IOM         0x700u /* + port: another IOM model is registered at the port */
#define Q77_ERR_IOM_COMM          0x800u /* + port: the IOM's communication-error flag (bit 6) */
#define Q77_ERR_IOM_RESET         0x900u /* + port: the IOM's reset flag (bit 7) */
#define Q77_ERR_MM_RESET          0x9FFu /* the MM's reset flag (bit 7 of its status) */
#define Q77_ERR_TIMEOUT           0xA00u /* no matching response within the time-out after the last retry */
#define Q77_ERR_SEND              0xB00u /* the command datagram could not be sent */
#define Q77_ERR_IOM_STATUS        0xC00u /* + port: another error flag of the IOM (bits 0..4) */
#define Q77_ERR_SAMPLE_BOTH_FLAGS 0xC01u /* strain-gauge calibration sample: both range bits set */
#define Q77_ERR_SAMPLE_NO_FLAGS   0xC02u /* strain-gauge calibration sample: both range bits clear */
#define Q77_ERR_CAL_ARGUMENT      0xD00u /* invalid argument to Q77_7746_SetCalibrations */
#define Q77_ERR_BAD_HBD           0xD01u /* hbd is not below the MM count */
#define Q77_ERR_BAD_PORT          0xD02u /* IOM port above 15 that is not 255, or COM port above 4 */
#define Q77_ERR_BAD_ARGUMENT      0xD03u /* argument out of range, or port 255 to a module-family action */
#define Q77_ERR_NULL_POINTER      0xD03u /* a pointer argument the call needs is null */
#define Q77_ERR_BAD_ARGUMENT2     0xD04u /* a further argument out of range (channel, register index) */
#define Q77_ERR_BAD_COUNT         0xD05u /* a sample count of zero */
#define Q77_ERR_THREAD            0xE00u /* kept for compatibility: the I/O workers are started once by
                                             Q77_BoardOpen (which then returns Q77_ERR_BOARD_THREAD),
                                             so no transaction ends with this code any more */

/* Result codes of Q77_DriverOpen and Q77_DLLOpen. */
#define Q77_ERR_OPEN_NO_MEMORY    1 /* the table of MM sessions, or a lock or semaphore of one, could not be made */
#define Q77_ERR_OPEN_SOCKETS      2 /* socket library unusable, or too few sockets for 20 per MM */
#define Q77_ERR_OPEN_ALREADY      4 /* the driver is already open */

/* Result codes of Q77_BoardOpen: one bit each, only one is returned. */
#define Q77_ERR_BOARD_HBD         1  /* hbd is not below the MM count */
#define Q77_ERR_BOARD_SOCKET      2  /* a UDP socket could not be created */
#define Q77_ERR_BOARD_BIND        4  /* a socket could not be bound to the local address */
#define Q77_ERR_BOARD_SEMAPHORE   8  /* kept for compatibility: Q77_DriverOpen makes every session's semaphores */
#define Q77_ERR_BOARD_THREAD      16 /* one of the session's four I/O worker threads could not be started */
#define Q77_ERR_BOARD_LOCK        32 /* kept for compatibility: Q77_DriverOpen makes every session's locks */
#define Q77_ERR_BOARD_ALREADY     64 /* the MM session is not closed */
#define Q77_ERR_BOARD_ADDRESS     128 /* the MM address is not an IPv4 address in dotted notation */

/* Class (bits 8..11, as 0x000..0xF00) and detail (bits 0..7: the IOM port, or
 * 0xFF for the MM, for the per-port classes) of a status code. */
#define Q77_STATUS_CLASS(code) ((uint32_t)(code) & 0xF00u)
#define Q77_STATUS_PORT(code)  ((uint32_t)(code) & 0xFFu)
/* The module answered and its data were written: success, or a flag the module
 * raised with its answer (reset 0x900 + port or 0x9FF, model flags 0xC00 + port).
 * A communication-error flag (0x800 + port) does not count: its data are suspect. */
#define Q77_STATUS_ANSWERED(code)                                                        \
  ((uint32_t)(code) == 0u || Q77_STATUS_CLASS(code) == 0x900u || Q77_STATUS_CLASS(code) == 0xC00u)

/* ---- Status texts --------------------------------------------------------- */

/* A constant English text for a status code: never null, owned by the library,
 * valid while it is loaded; no allocation, safe from any thread. Per-port codes
 * name the port ("port 4 holds another model"); a value with two readings
 * (0xC01, or a code with the strain-gauge store flag 0x008 ORed in) names both.
 * Values that are no status code read "unknown status code"; the result codes
 * of Q77_DriverOpen and Q77_BoardOpen are not status codes (their words:
 * Q77_DriverOpenText, Q77_BoardOpenText). All three read one table.
 *
 * How a host that knows which export returned a code prints one reading:
 * - The store flag 0x008 is part of a code only when Q77_7746_SaveCalibrations
 *   or Q77_7746_RestoreCalibrations returned it. From either of them, 0x008
 *   alone is a bad record, and any other code c with 0x008 set means the store
 *   stopped at an EEPROM access that ended with c & ~Q77_ERR_CAL_STORE: print
 *   Q77_StatusText(c & ~Q77_ERR_CAL_STORE) after words of its own. From every
 *   other export bit 3 is simply part of the port (0x609 is port 9): print the
 *   code's first reading, which never needs the flag.
 * - 0xC01 and 0xC02 are the sample range errors only from the 7746's
 *   Register routines, and 0x700 with no port only from the 7746 routines
 *   that take hbd; from any other export they are port 1, port 2 and port 0. */
Q77_API const char* Q77_StatusText(uint32_t code);
/* Constant English texts for the result codes of Q77_DriverOpen (and Q77_DLLOpen)
 * and of Q77_BoardOpen: never null, "success" for 0. */
Q77_API const char* Q77_DriverOpenText(int32_t result);
Q77_API const char* Q77_BoardOpenText(uint32_t result);

/* ---- Model numbers (product IDs as the modules report them) ------------- */
#define Q77_MODEL_NONE 0    /* empty port */
#define Q77_MODEL_7705 7705 /* main module */
#define Q77_MODEL_7741 7741 /* analog I/O */
#define Q77_MODEL_7723 7723 /* digital I/O, 48 channels */
#define Q77_MODEL_7746 7746 /* strain gauge */
#define Q77_MODEL_7762 7762 /* counter */
#define Q77_MODEL_7768 7768 /* counter and output generator */
#define Q77_MODEL_7785 7785 /* relays */
#define Q77_MODEL_7727 7727 /* digital I/O, 8 channels */
#define Q77_MODEL_7729 7729 /* digital I/O, 16 channels */

#define Q77_MM_PORT 255 /* the port number that addresses the MM itself */

/* A transaction handle: the address of a transaction taken from an MM's pool. */
typedef struct Q77_Transaction* Q77_HTRANSACT;

/* ---- Driver and MM sessions --------------------------------------------- */

/* Opens the driver for count MMs (board handles 0..count-1). Result 0, 1, 2 or 4. */
Q77_API int32_t Q77_DriverOpen(int32_t count);
/* Closes every session and the driver; harmless when the driver is not open. */
Q77_API void Q77_DriverClose(void);
/* Twin of Q77_DriverOpen. */
Q77_API int32_t Q77_DLLOpen(int32_t count);
/* Twin of Q77_DriverClose. */
Q77_API void Q77_DLLClose(void);
/* Opens session hbd for the MM at mmAddress ("a.b.c.d", four decimal numbers 0..255);
 * localAddress null or "0" binds any interface. */
Q77_API uint32_t Q77_BoardOpen(uint32_t hbd, const char* localAddress, const char* mmAddress);
/* Closes session hbd after every transaction taken from it is back and every exchange on the
 * wire has ended, also one a caller of Q77_SchedExecute carries on its own thread. */
Q77_API void Q77_BoardClose(uint32_t hbd);

/* ---- Closing while other threads call ----------------------------------
 * Q77_BoardClose may run while other threads call Q77_SchedOpen, append actions,
 * execute or finish on the same session. The close lets what is queued finish,
 * waits for every exchange on the wire and for every transaction taken to come
 * back, and then returns; the session can be opened again at once. Meanwhile
 * Q77_SchedOpen gives a transaction preset with Q77_ERR_MM_OFFLINE (0x500)
 * until the close starts to wait for the pool, and null from then on; actions
 * and executions of a closing session record 0x500; a handle whose transaction
 * went back gives Q77_ERR_BAD_TRANSACTION (0x300). Of two Q77_BoardOpen or
 * Q77_BoardClose calls that race on one session, one runs after the other.
 * Every lock and semaphore of a session lives from Q77_DriverOpen to
 * Q77_DriverClose, not from one Q77_BoardOpen to its close, so that no call can
 * meet one that was destroyed.
 * Q77_DriverClose turns away every call that starts after it (null, 0, 0x300 or
 * Q77_ERR_BOARD_HBD), waits for the Q77_BoardOpen and Q77_BoardClose calls under
 * way and, as Q77_BoardClose does, for every transaction still taken, and then
 * frees the sessions. What no C library can guard: a call other than those
 * that has already looked up its session when Q77_DriverClose frees the
 * sessions may read freed memory. Stop such calls, or let them take their
 * transaction first, before closing the driver. */

/* ---- Transactions ------------------------------------------------------- */

/* Takes a transaction of MM hbd; retries above 0 also turn on sequence numbers. Null when none. */
Q77_API Q77_HTRANSACT Q77_SchedOpen(uint32_t hbd, int32_t retries);
/* Executes, waits, evaluates, copies the 16 IOM status bytes (if given) and releases. When
 * nothing of the MM is queued and fewer than four of its transactions are on the wire, the
 * exchange runs on the calling thread; otherwise it waits its turn in the queue. */
Q77_API uint32_t Q77_SchedExecute(Q77_HTRANSACT hTransact, int32_t timeoutMs, uint8_t* iomStatusOut);
/* Queues the transaction for the MM's I/O workers and returns at once. A transaction runs once
 * per take: Start or Execute on one that was started already (on the wire or completed) returns
 * Q77_ERR_STARTED without recording it, sends nothing and releases nothing. */
Q77_API uint32_t Q77_SchedExecuteStart(Q77_HTRANSACT hTransact, int32_t timeoutMs);
/* Q77_ERR_PENDING while the answer is pending, else the final status. */
Q77_API uint32_t Q77_SchedExecuteIsResponded(Q77_HTRANSACT hTransact);
/* Waits for the answer and returns the final status. */
Q77_API uint32_t Q77_SchedExecuteWait(Q77_HTRANSACT hTransact);
/* Copies the 16 IOM status bytes (if given), releases the transaction and returns its status. */
Q77_API uint32_t Q77_SchedExecuteFinish(Q77_HTRANSACT hTransact, uint8_t* iomStatusOut);
/* Waits up to waitMs (-1: without limit, 0: only looks) for the first of count transactions,
 * started with Q77_SchedExecuteStart on any sessions, whose exchange has ended; writes its index
 * to *indexOut and returns Q77_ERR_NONE. Take its result with Q77_SchedExecuteWait or
 * Q77_SchedExecuteFinish, which then return at once. A transaction that is not on the wire (its
 * start failed, or it completed already) counts as ended at once, so take out of the array every
 * transaction that was finished. Q77_ERR_PENDING when none ended within waitMs;
 * Q77_ERR_BAD_TRANSACTION, with *indexOut the index, for a handle that is not a taken
 * transaction; Q77_ERR_BAD_ARGUMENT for a null array, a null indexOut or a count of 0.
 * Allocates nothing; several threads may wait at once on arrays of their own. */
Q77_API uint32_t Q77_SchedExecuteWaitFirst(const Q77_HTRANSACT* transactions, uint32_t count, int32_t waitMs,
                                           uint32_t* indexOut);

/* ---- Network management ------------------------------------------------- */

/* Resets the MM and brings its network online. 1 on success, 0 on failure (reason on the debug channel). */
Q77_API int32_t Q77_ResetNetwork(uint32_t hbd);
/* Binds every IOM port of MM hbd to the model found there; outputs may be null.
 * 0xC00..0xCFF from the modules count as success; with iomStatusOut, 0xC00 + the lowest port
 * whose slot keeps driver flags. It clears each linked module's reset and communication-error
 * flags, and a model new at its port runs its init: the 7741's drives every calibrated output
 * to 0 V. A host that must not change the rack attaches instead (Q77_AttachAllIoms). */
Q77_API uint32_t Q77_RegisterAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                     int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries);
/* Attaches to the IOMs of MM hbd without changing any module, for hosts that read (or
 * write only what they name) while another host may be driving the rack. It sends only
 * reads: the link mask, each linked port's product ID and firmware version, and the
 * 7741's calibration image (its firmware version picks the map of calibration words).
 * It binds each port to the model found there as Q77_RegisterAllIoms does: a port whose
 * model did not change keeps its host-side state; a new model starts with the caches
 * empty (7741 input types 0 and temperature units C, 7762/7768 cached modes, preloads and
 * common control 0, 7746 offset 0, scale 1, tare 0, conversion counts 0).
 * What it leaves as it is, on every module: the outputs (7741 analog outputs, digital and
 * relay outputs, the 7768's generator), the input types, modes, PWM ratios and counter
 * settings, the EEPROM contents, and every status flag. A reset flag of a module or of the
 * MM (0x900 + port, 0x9FF) does not stop it and stays set, so the next transaction that
 * addresses the port reports it; a host that wants it clear sends Q77_Sched7700_ClearStatus
 * (or Q77_ResetNetwork for the MM's). When the MM reports its reset flag, attaching binds
 * every port and returns Q77_ERR_MM_RESET (0x9FF; Q77_STATUS_ANSWERED holds, the data are
 * good, but the modules may have lost their settings), since transactions that address only
 * IOMs never show the MM's flag.
 * A 7741 whose image cannot be read or is not valid gets the default conversions and its
 * slot keeps driver flag 0x10, as with registration. Same arguments and results as
 * Q77_RegisterAllIoms; a module that answers its identity read with its
 * communication-error flag stops it with 0x800 + the lowest such port, and no port changes. */
Q77_API uint32_t Q77_AttachAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                   int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries);
/* Resets the IOM at IomPort (0..15), then reads and registers it again (up to 10 reads).
 * The reset goes without retries: the MM acknowledges it with an empty datagram. */
Q77_API uint32_t Q77_ResetIom(uint32_t hbd, uint8_t IomPort, int32_t timeoutMs, int32_t retries);
/* Copies sent, received and retried datagram counts of MM hbd. 1 on success, 0 for a bad hbd or null stats. */
Q77_API int32_t Q77_ReadStatistics(uint32_t hbd, uint32_t* stats);
/* The library's version text, "2.0.5"; owned by the library. */
Q77_API const char* Q77_DriverVersion(void);
/* Returns its pointer-sized argument unchanged. */
Q77_API intptr_t Q77_CastAsLong(intptr_t value);
/* Returns its pointer-sized argument unchanged; the caller reads the low 16 bits. */
Q77_API intptr_t Q77_CastAsShort(intptr_t value);
/* Copies length bytes from source to destination (areas must not overlap); nothing when either is null. */
Q77_API void Q77_CopyAny(void* destination, const void* source, int32_t length);
/* 1 shifted left by (n mod 32). */
Q77_API uint32_t Q77_Bitmask(uint32_t n);

/* ---- Actions every IOM understands (port 0..15, or 255 for the MM) ------ */

/* No operation: fetches the module's status byte. */
Q77_API uint32_t Q77_Sched7700_Nop(Q77_HTRANSACT hTransact, uint8_t IomPort);
/* Clears the status flags RstFlags (bit 5 is never sent) in a frame of its own. */
Q77_API uint32_t Q77_Sched7700_ClearStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t RstFlags);
/* Reads the module's product ID (model number). */
Q77_API uint32_t Q77_Sched7700_IomGetProductID(Q77_HTRANSACT hTransact, uint8_t IomPort, int16_t* ProductID);
/* Reads the module's firmware version (major in the high byte). */
Q77_API uint32_t Q77_Sched7700_GetFirmwareVersion(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Version);
/* Reads the module's address byte. */
Q77_API uint32_t Q77_Sched7700_GetAddress(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* IomAddress);

/* ---- Actions of the MM itself ------------------------------------------- */

/* Reads the link mask: bit n set when an IOM answers at port n. */
Q77_API uint32_t Q77_Sched7705_GetLinkStatus(Q77_HTRANSACT hTransact, uint16_t* LinkStatus);
/* Reads the interlock inputs, bit k for input k. */
Q77_API uint32_t Q77_Sched7705_GetInterlocks(Q77_HTRANSACT hTransact, uint8_t* Interlocks);
/* Sets the network watchdog in tenths of a second (low 8 bits sent; 0 disables). */
Q77_API uint32_t Q77_Sched7705_SetWatchdog(Q77_HTRANSACT hTransact, uint32_t Interval);

/* ---- COM ports 1..4 of the MM (one synchronous exchange per call) -------
 * Each call returns the port's COM status byte (0..0xFF: bit 0 open,
 * 1 overrun, 2 parity, 3 framing, 7 rejected) when the MM answered, or a
 * status code (0x100 or more) when the exchange failed. Timeout is the wait
 * per try in milliseconds; Retries the resends after silence (above 0 also
 * turns on sequence numbers). Port numbers other than 1..4 give
 * Q77_ERR_BAD_PORT and send nothing.
 */
#define Q77_COM_OPEN     0x01 /* COM status: the port is open */
#define Q77_COM_OVERRUN  0x02 /* COM status: receive overrun */
#define Q77_COM_PARITY   0x04 /* COM status: parity error */
#define Q77_COM_FRAMING  0x08 /* COM status: framing error */
#define Q77_COM_REJECTED 0x80 /* COM status: the MM rejected the command */
#define Q77_COM_MAX_SEND 1023 /* most bytes one Q77_ComSend carries */

/* Sets the baud divisor (230400 / baud), mode bits and LED bits. */
Q77_API int32_t Q77_ComSetMode(uint32_t hbd, uint8_t ComPort, uint16_t BaudDivisor, uint8_t ModeBits,
                               uint8_t LedBits, int32_t Timeout, int32_t Retries);
/* Sends Count (0..1023) bytes of Data; above 1023 returns Q77_ERR_TOO_BIG before anything else.
 * Data may be null only when Count is 0. */
Q77_API int32_t Q77_ComSend(uint32_t hbd, uint8_t ComPort, const uint8_t* Data, uint16_t Count, int32_t Timeout,
                            int32_t Retries);
/* Receives at most *Count bytes into Data; *Count becomes the number delivered (0 on failure).
 * Data may be null only when *Count is 0. */
Q77_API int32_t Q77_ComReceive(uint32_t hbd, uint8_t ComPort, uint8_t* Data, uint16_t* Count, int32_t Timeout,
                               int32_t Retries);
/* Clears the overrun, parity and framing flags. */
Q77_API int32_t Q77_ComClearFlags(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* Opens the port. */
Q77_API int32_t Q77_ComOpen(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* Closes the port. */
Q77_API int32_t Q77_ComClose(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* Empties the port's buffers. */
Q77_API int32_t Q77_ComFlush(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* *Count becomes the number of received bytes waiting in the MM (0 on failure). */
Q77_API int32_t Q77_ComGetRxCount(uint32_t hbd, uint8_t ComPort, uint16_t* Count, int32_t Timeout, int32_t Retries);
/* *Count becomes the number of bytes still waiting to be transmitted (0 on failure). */
Q77_API int32_t Q77_ComGetTxCount(uint32_t hbd, uint8_t ComPort, uint16_t* Count, int32_t Timeout, int32_t Retries);
/* Starts holding the line in break. */
Q77_API int32_t Q77_ComStartBreak(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* Ends the break. */
Q77_API int32_t Q77_ComEndBreak(uint32_t hbd, uint8_t ComPort, int32_t Timeout, int32_t Retries);
/* Sets the break character. */
Q77_API int32_t Q77_ComSetBreakChar(uint32_t hbd, uint8_t ComPort, uint8_t Char, int32_t Timeout, int32_t Retries);

/* ---- Analog I/O 7741 (16 inputs, up to 8 outputs, calibration EEPROM) ---
 * Input type codes 0..12: 0 "Binary LG" and 1 "Binary HG" (counts of
 * 10 V / 32768), 2 "10V range", 3 "100mV range" (volts), 4..12 thermocouples
 * B, C, E, J, K, N, R, S, T (temperatures). Codes 1 and 3..12 use the 100 mV
 * range. Multi-byte values travel low byte first.
 */
#define Q77_7741_ALL_CHANNELS 0xFF /* Q77_Sched7741_SetColdJunctionMode: every input channel */

/* Sets the type code of each input from Types[0..15]; a code above 12 records 0xD03 and sends nothing. */
Q77_API int32_t Q77_Sched7741_SetAinTypes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Types);
/* Copies the driver's 16 type codes to Types, all 0 when the module's ranges disagree with them. */
Q77_API int32_t Q77_Sched7741_GetAinTypes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Types);
/* Reads the 16 inputs into Values[0..15] as volts, counts or temperatures by type; Flag is passed to the module. */
Q77_API int32_t Q77_Sched7741_GetAins(Q77_HTRANSACT hTransact, uint8_t IomPort, double* Values, int32_t Flag);
/* Temperatures of later conversions in degrees C (Units 0) or F (any other); nothing is sent. */
Q77_API int32_t Q77_Sched7741_SetTempUnits(Q77_HTRANSACT hTransact, uint8_t IomPort, int32_t Units);
/* Cold-junction compensation of thermocouple channel Chan (0..15, or Q77_7741_ALL_CHANNELS); nothing is sent.
 * Exact 0, the default after registration: the cold-junction temperature is added to the table's temperature.
 * Exact 1: the cold junction's emf from the type's reference function is added to the measured voltage and
 * the sum is looked up (right also where the emf is not linear). Other values record 0xD03. */
Q77_API int32_t Q77_Sched7741_SetColdJunctionMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                  int32_t Exact);
/* Passes the mains-frequency code Freq (0 or 1) to the module. */
Q77_API int32_t Q77_Sched7741_SetLineFreq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Freq);
/* Drives output Chan (below the module's calibrated output count) to Volts; volts beyond the DAC's
 * range (infinities too) clamp to its ends, NaN records Q77_ERR_BAD_ARGUMENT and sends nothing. */
Q77_API int32_t Q77_Sched7741_SetAout(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, double Volts);
/* Reads output Chan back from its DAC code into *Volts. */
Q77_API int32_t Q77_Sched7741_GetAout(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, double* Volts);
/* Reads the EEPROM byte at Address into *Value. */
Q77_API int32_t Q77_Sched7741_ReadEeprom(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Address, uint8_t* Value);
/* Writes Value to the EEPROM at Address in a transaction of its own; the module answers with an empty frame.
 * The driver keeps using the image it read at registration until the module is registered again. */
Q77_API int32_t Q77_7741_WriteEeprom(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Address, uint8_t Value,
                                     int32_t Retries);
/* Reads the calibration readings (8 or 12 words by firmware), updates scales and cold-junction temperatures,
 * and copies the words to CalData when it is not null. */
Q77_API int32_t Q77_Sched7741_GetCalData(Q77_HTRANSACT hTransact, uint8_t IomPort, int16_t* CalData);
/* Volts of raw reading AdcValue on the 10 V (Range 0) or 100 mV range; 0.0 for a bad board, port or model. */
Q77_API double Q77_7741_AdcCorrect(uint32_t hbd, uint8_t IomPort, int16_t AdcValue, int32_t Range);

/* ---- Strain gauge 7746 (four bridge channels 0..3) ----------------------
 * Each channel delivers a sample word and a conversion counter (one byte,
 * wrapping from 255 to 0). A word with bits 28 and 29 both set is above the
 * measuring range, with both clear below it; otherwise its fraction is
 * (word << 3, as a signed 32-bit value) / 2147483647, about -1..1. A
 * channel's calibrated value is (fraction - Offset) * Scale - Tare.
 *
 * The Q77_7746_ routines take hbd and run their own transactions (each taken
 * with 10 retries and executed with Timeout ms per try), one at a time; they
 * check hbd (Q77_ERR_BAD_HBD), IomPort (Q77_ERR_BAD_PORT), that the port holds
 * a 7746 (Q77_ERR_WRONG_IOM, detail 0) and Chan (Q77_ERR_BAD_ARGUMENT2) in
 * this order, and change a channel's fields only when every step succeeded.
 * The routines that send nothing (the getters and Q77_7746_GetCalibratedValue)
 * return 0.0 when a check fails.
 *
 * Registering polls the module until SampleCount new conversions of Chan
 * have arrived (Q77_ERR_BAD_COUNT for 0). A poll that fails ends it with its
 * status, a sample above or below the range with Q77_ERR_SAMPLE_BOTH_FLAGS or
 * Q77_ERR_SAMPLE_NO_FLAGS. A channel that brings no new conversion for the
 * longer of Q77_7746_STALL_MIN_MS and Q77_7746_STALL_TIMEOUTS times Timeout
 * ends it with Q77_ERR_TIMEOUT: long enough for the slowest rate (6.875 Hz, a
 * conversion every 145 ms) even with short poll time-outs.
 *
 * Calibrations live in the module's EEPROM, one 17-byte record per channel at
 * 17 * Chan: Offset and Scale as little-endian doubles, then the 8-bit sum of
 * those 16 bytes. A failed EEPROM access ends a save or restore with its
 * status ORed with Q77_ERR_CAL_STORE (0xA08 after a time-out, 0x308 when no
 * transaction was free).
 */
#define Q77_7746_STALL_MIN_MS   2000 /* a registration ends after this many ms without a new conversion, */
#define Q77_7746_STALL_TIMEOUTS 20   /* or after this many poll time-outs when that is longer */

/* Sets channel Chan's mode word and restarts its conversion count; Chan above 3: Q77_ERR_BAD_ARGUMENT2, unrecorded. */
Q77_API uint32_t Q77_Sched7746_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint32_t Mode);
/* Sets the bridge excitations: 2 bits per channel (channel i in bits 2i, 2i+1). */
Q77_API uint32_t Q77_Sched7746_SetVoltages(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Excitation);
/* Reads the sample words into Samples[4] and, unless null, the counters into Counters[4]; null Samples: 0xD03. */
Q77_API uint32_t Q77_Sched7746_GetValues(Q77_HTRANSACT hTransact, uint8_t IomPort, int32_t* Samples, uint8_t* Counters);
/* Reads the sample words and counters into the driver's state for Q77_7746_GetCalibratedValue. */
Q77_API uint32_t Q77_Sched7746_RefreshData(Q77_HTRANSACT hTransact, uint8_t IomPort);
/* Offset of Chan := the mean fraction of SampleCount new conversions. */
Q77_API uint32_t Q77_7746_RegisterZero(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount);
/* Scale of Chan := Span / (mean - Offset), the step held at least 1e-7 away from 0. A Span that is
 * NaN or infinite gives Q77_ERR_BAD_ARGUMENT before anything is sent. */
Q77_API uint32_t Q77_7746_RegisterSpan(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount, double Span);
/* Tare of Chan := (mean - Offset) * Scale. */
Q77_API uint32_t Q77_7746_RegisterTare(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan,
                                       uint32_t SampleCount);
/* Writes Chan's offset and scale to the module's EEPROM, each byte read back, then their checksum. */
Q77_API uint32_t Q77_7746_SaveCalibrations(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan);
/* Loads Chan's offset and scale from the EEPROM; a wrong checksum, or a record whose values are NaN or
 * infinite, gives Q77_ERR_CAL_STORE and changes nothing. */
Q77_API uint32_t Q77_7746_RestoreCalibrations(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Chan);
/* Chan's value in the latest refresh (+-1e100 out of range); Total, unless null, gets the conversions since SetMode. */
Q77_API double Q77_7746_GetCalibratedValue(uint32_t hbd, uint8_t IomPort, uint8_t Chan, int32_t* Total);
/* Chan's offset; 0.0 for bad arguments. */
Q77_API double Q77_7746_GetOffset(uint32_t hbd, uint8_t IomPort, uint8_t Chan);
/* Chan's scale; 0.0 for bad arguments. */
Q77_API double Q77_7746_GetScale(uint32_t hbd, uint8_t IomPort, uint8_t Chan);
/* Chan's tare; 0.0 for bad arguments. */
Q77_API double Q77_7746_GetTare(uint32_t hbd, uint8_t IomPort, uint8_t Chan);
/* Sets Chan's offset, scale and tare; Q77_ERR_CAL_ARGUMENT for a bad hbd, port, model or channel,
 * Q77_ERR_BAD_ARGUMENT when a value is NaN or infinite; either changes nothing. */
Q77_API uint32_t Q77_7746_SetCalibrations(uint32_t hbd, uint8_t IomPort, uint8_t Chan, double NewOffset,
                                          double NewScale, double NewTare);

/* ---- Digital I/O 7723 (48 channels; channel n is bit n%8 of byte n/8) ---- */

/* Sets the modes of channels 0..7 from Modes[0] (bit 1 = PWM). */
Q77_API uint32_t Q77_Sched7723_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes);
/* Reads the modes of channels 0..7 into Modes[0]. */
Q77_API uint32_t Q77_Sched7723_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes);
/* Sets the modes of channels 0..31 from Modes[0..3]. */
Q77_API uint32_t Q77_Sched7723_SetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes);
/* Reads the modes of channels 0..31 into Modes[0..3]. */
Q77_API uint32_t Q77_Sched7723_GetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes);
/* Sets the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7723_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime);
/* Reads the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7723_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime);
/* Reads the 48 inputs into Inputs[0..5]. */
Q77_API uint32_t Q77_Sched7723_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs);
/* Reads the 48 outputs into Outputs[0..5]. */
Q77_API uint32_t Q77_Sched7723_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs);
/* Sets the 48 outputs from Outputs[0..5]. */
Q77_API uint32_t Q77_Sched7723_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs);

/* ---- Digital I/O 7727 (8 channels, arrays of 1 byte) --------------------- */

/* Reads the inputs into Inputs[0]. */
Q77_API uint32_t Q77_Sched7727_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs);
/* Reads the outputs into Outputs[0]. */
Q77_API uint32_t Q77_Sched7727_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs);
/* Sets the outputs from Outputs[0]; status bits 0 and 1 of the answer are not reported. */
Q77_API uint32_t Q77_Sched7727_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs);
/* Sets the channel modes from Modes[0] (bit 1 = PWM). */
Q77_API uint32_t Q77_Sched7727_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes);
/* Reads the channel modes into Modes[0]. */
Q77_API uint32_t Q77_Sched7727_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes);
/* Sets the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7727_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime);
/* Reads the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7727_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime);

/* ---- Digital I/O 7729 (16 channels, arrays of 2 bytes) ------------------- */

/* Reads the inputs into Inputs[0..1]. */
Q77_API uint32_t Q77_Sched7729_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs);
/* Reads the outputs into Outputs[0..1]. */
Q77_API uint32_t Q77_Sched7729_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs);
/* Sets the outputs from Outputs[0..1]; status bits 0 and 1 of the answer are not reported. */
Q77_API uint32_t Q77_Sched7729_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs);
/* Sets the channel modes from Modes[0..1] (bit 1 = PWM). */
Q77_API uint32_t Q77_Sched7729_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes);
/* Reads the channel modes into Modes[0..1]. */
Q77_API uint32_t Q77_Sched7729_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes);
/* Sets the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7729_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime);
/* Reads the PWM on and off counts of channel Chan. */
Q77_API uint32_t Q77_Sched7729_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime);

/* ---- Relays 7785 (bit n = relay or input n) ------------------------------ */

/* Reads the input register into *Inputs. */
Q77_API uint32_t Q77_Sched7785_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs);
/* Reads the relay states into *Outputs. */
Q77_API uint32_t Q77_Sched7785_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs);
/* Switches the relays to *Outputs; status bits 0 and 1 of the answer are not reported. */
Q77_API uint32_t Q77_Sched7785_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs);

/* ---- Counters 7762 (channels 0..3) and 7768 (one channel, output generator)
 * Multi-byte values travel least significant byte first. Mode, preloads and
 * common control are also kept in the library's counter cache when a
 * transaction completes; the Get exports of those read the cache and send
 * nothing. A null pointer where a value is written records
 * Q77_ERR_NULL_POINTER; a null Timestamp selects the read without it.
 */

/* Writes channel Chan's control register (bit 0 triggers a preload, bit 1 a latch). */
Q77_API uint32_t Q77_Sched7762_SetControlReg(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t CtrlReg);
/* Sets channel Chan's mode word; caches it with bit 15 cleared. */
Q77_API uint32_t Q77_Sched7762_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t Mode);
/* Delivers channel Chan's cached mode word. */
Q77_API uint32_t Q77_Sched7762_GetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t* Mode);
/* Reads channel Chan's 16-bit status. */
Q77_API uint32_t Q77_Sched7762_GetStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t* Status);
/* Sets preload Index (0 or 1) of channel Chan; caches it. */
Q77_API uint32_t Q77_Sched7762_SetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t Index,
                                          uint32_t DataVal);
/* Delivers the cached preload Index of channel Chan. */
Q77_API uint32_t Q77_Sched7762_GetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t Index,
                                          uint32_t* DataVal);
/* Reads channel Chan's latched counts, with the latch timestamp unless Timestamp is null. */
Q77_API uint32_t Q77_Sched7762_GetCounts(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint32_t* Counts,
                                         uint16_t* Timestamp);
/* Sets the gate time (2..16383 ms, even) and timestamp unit (0 1 us, 1 10 us, 2 100 us, 3 1 ms); caches the word. */
Q77_API uint32_t Q77_Sched7762_SetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t GateTime,
                                                uint8_t TimestampRes);
/* Delivers the cached common control: the gate field (GateTime / 2 - 1) and the timestamp unit. */
Q77_API uint32_t Q77_Sched7762_GetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* GateTime,
                                                uint8_t* TimestampRes);
/* Encoder counting on channel Chan with ClockMode (0..7). */
Q77_API uint32_t Q77_Sched7762_SetModeEncoder(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                              uint16_t XPolarity, uint16_t XPreload, uint16_t ClockMode);
/* Pulse generation on channel Chan. */
Q77_API uint32_t Q77_Sched7762_SetModePulseGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                               uint16_t XPolarity, uint16_t XPreload, uint16_t OutPolarity);
/* PWM generation on channel Chan. */
Q77_API uint32_t Q77_Sched7762_SetModePwmGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                             uint16_t OutPolarity);
/* Pulse-width measurement on channel Chan (non-zero XActiveHigh: active-high index). */
Q77_API uint32_t Q77_Sched7762_SetModePulseMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                uint16_t XActiveHigh);
/* Period measurement on channel Chan; preload 0 is set to 0 first. */
Q77_API uint32_t Q77_Sched7762_SetModePeriodMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                 uint16_t XPolarity);
/* Frequency measurement on channel Chan (non-zero XSource: X from the gate timer); preload 0 set to 0 first. */
Q77_API uint32_t Q77_Sched7762_SetModeFreqMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                               uint16_t XSource);

/* Writes the 7768's control register (bit 0 triggers a preload, bit 1 a latch). */
Q77_API uint32_t Q77_Sched7768_SetControlReg(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t CtrlReg);
/* Sets the mode word; caches it with bit 15 cleared. */
Q77_API uint32_t Q77_Sched7768_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t Mode);
/* Delivers the cached mode word. */
Q77_API uint32_t Q77_Sched7768_GetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Mode);
/* Reads the counter's 16-bit status. */
Q77_API uint32_t Q77_Sched7768_GetStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Status);
/* Sets preload Index (0 or 1; else Q77_ERR_BAD_ARGUMENT2, not recorded); caches it. */
Q77_API uint32_t Q77_Sched7768_SetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Index, uint32_t DataVal);
/* Delivers the cached preload Index (0 or 1; else Q77_ERR_BAD_ARGUMENT2, not recorded). */
Q77_API uint32_t Q77_Sched7768_GetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Index, uint32_t* DataVal);
/* Reads the latched counts, with the latch timestamp unless Timestamp is null. */
Q77_API uint32_t Q77_Sched7768_GetCounts(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t* Counts,
                                         uint16_t* Timestamp);
/* Sets gate time and timestamp unit as the 7762 does; out-of-range arguments are returned, not recorded. */
Q77_API uint32_t Q77_Sched7768_SetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t GateTime,
                                                uint8_t TimestampRes);
/* Delivers the cached common control split as the 7762's does. */
Q77_API uint32_t Q77_Sched7768_GetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* GateTime,
                                                uint8_t* TimestampRes);
/* Enables (non-zero) or disables the output generator. */
Q77_API uint32_t Q77_Sched7768_OutEnable(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Enable);
/* Sets the output generator's mode. */
Q77_API uint32_t Q77_Sched7768_SetOutMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t OutMode);
/* Sets the output amplitude (module units). */
Q77_API uint32_t Q77_Sched7768_SetAmpl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t Ampl);
/* Sets the output frequency (module units). */
Q77_API uint32_t Q77_Sched7768_SetOutputFrq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t OutputFrq);
/* Sets the PWM frequency (module units). */
Q77_API uint32_t Q77_Sched7768_SetPWMFrq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t PWMFrq);
/* Encoder counting with ClockMode (0..7). */
Q77_API uint32_t Q77_Sched7768_SetModeEncoder(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity,
                                              uint16_t XPreload, uint16_t ClockMode);
/* Pulse generation. */
Q77_API uint32_t Q77_Sched7768_SetModePulseGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity,
                                               uint16_t XPreload, uint16_t OutPolarity);
/* PWM generation. */
Q77_API uint32_t Q77_Sched7768_SetModePwmGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t OutPolarity);
/* Pulse-width measurement (non-zero XActiveHigh: active-high index). */
Q77_API uint32_t Q77_Sched7768_SetModePulseMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XActiveHigh);
/* Period measurement; preload 0 is set to 0 first. */
Q77_API uint32_t Q77_Sched7768_SetModePeriodMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity);
/* Frequency measurement (non-zero XSource: X from the gate-time generator); preload 0 set to 0 first. */
Q77_API uint32_t Q77_Sched7768_SetModeFreqMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XSource);

/* ---- Trace of the datagrams ------------------------------------------------
 * A host may watch every datagram the library sends to or receives from any
 * MM: what goes to and comes from UDP 10000 (transactions, the network
 * reset's tries) and 10001..10004 (COM ports), resends and answers the
 * library drops included. Off until a callback is set.
 *
 * The callback runs on the thread that sent or received the datagram (an
 * application thread that carried its own exchange, or one of a session's I/O
 * workers), so it may run on several threads at once; it must return soon,
 * since the exchange waits for it, and must not call Q77_SetTraceCallback.
 * The record and its bytes are valid only during the call. The library
 * allocates nothing for it. */
#define Q77_TRACE_SENT     0 /* from the library to an MM */
#define Q77_TRACE_RECEIVED 1 /* from the network to the library */

typedef struct Q77_TraceDatagram {
  uint32_t hbd;           /* the board handle of the MM session */
  int32_t direction;      /* Q77_TRACE_SENT or Q77_TRACE_RECEIVED */
  /* IPv4 addresses in host byte order (127.0.0.1 reads 0x7F000001) and UDP
   * ports. local is the session's socket of the exchange (the address the
   * system sends from when the session was bound to any interface); remote is
   * the MM's UDP port of the exchange and, for a received datagram, the
   * address it came from. */
  uint32_t localAddress;
  uint32_t remoteAddress;
  uint16_t localPort;
  uint16_t remotePort;
  uint32_t length;        /* bytes in data; 0 for an empty datagram */
  const uint8_t* data;    /* the datagram as on the wire */
  uint64_t monotonicNs;   /* a monotonic clock in nanoseconds, for intervals */
  int64_t wallClockNs;    /* the wall clock: nanoseconds since 1970-01-01 00:00 UTC */
} Q77_TraceDatagram;

typedef void (*Q77_TraceCallback)(const Q77_TraceDatagram* datagram, void* user);

/* Sets the callback of the whole process (null turns the trace off) and the
 * user pointer it is given. It may be called at any time from any thread but
 * a callback; it returns once no thread runs the callback it replaced, so the
 * caller may then free what user points to. Opening and closing the driver
 * leave it as it is. */
Q77_API void Q77_SetTraceCallback(Q77_TraceCallback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif /* Q7700_H */
