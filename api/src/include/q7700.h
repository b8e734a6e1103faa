/*
 * q7700.h - programming interface of the 7700 modular Ethernet I/O system.
 *
 * A host opens the driver for a fixed number of main modules (MMs), opens one
 * session per MM by board handle (hbd), brings the MM's network online,
 * registers its I/O modules (IOMs) and then runs transactions: batches of
 * actions that travel to the MM as one UDP datagram and come back as one.
 *
 * Plain C, usable from C and C++. Every export begins with Q77_.
 */
#ifndef Q7700_H
#define Q7700_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
#define Q77_ERR_BAD_ARGUMENT2     0xD04u /* a further argument out of range (channel, register index) */
#define Q77_ERR_BAD_COUNT         0xD05u /* a sample count of zero */
#define Q77_ERR_THREAD            0xE00u /* kept for compatibility: the I/O workers are started once by
                                             Q77_BoardOpen (which then returns Q77_ERR_BOARD_THREAD),
                                             so no transaction ends with this code any more */

/* Result codes of Q77_DriverOpen and Q77_DLLOpen. */
#define Q77_ERR_OPEN_NO_MEMORY    1 /* the table of MM sessions could not be allocated */
#define Q77_ERR_OPEN_SOCKETS      2 /* socket library unusable, or too few sockets for 20 per MM */
#define Q77_ERR_OPEN_ALREADY      4 /* the driver is already open */

/* Result codes of Q77_BoardOpen: one bit each, only one is returned. */
#define Q77_ERR_BOARD_HBD         1  /* hbd is not below the MM count */
#define Q77_ERR_BOARD_SOCKET      2  /* a UDP socket could not be created */
#define Q77_ERR_BOARD_BIND        4  /* a socket could not be bound to the local address */
#define Q77_ERR_BOARD_SEMAPHORE   8  /* a semaphore could not be created */
#define Q77_ERR_BOARD_THREAD      16 /* one of the session's four I/O worker threads could not be started */
#define Q77_ERR_BOARD_LOCK        32 /* a lock could not be allocated */
#define Q77_ERR_BOARD_ALREADY     64 /* the MM session is not closed */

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
/* Opens session hbd for the MM at mmAddress; localAddress null or "0" binds any interface. */
Q77_API uint32_t Q77_BoardOpen(uint32_t hbd, const char* localAddress, const char* mmAddress);
/* Closes session hbd after every transaction taken from it is back and every exchange on the
 * wire has ended, also one a caller of Q77_SchedExecute carries on its own thread. */
Q77_API void Q77_BoardClose(uint32_t hbd);

/* ---- Transactions ------------------------------------------------------- */

/* Takes a transaction of MM hbd; retries above 0 also turn on sequence numbers. Null when none. */
Q77_API Q77_HTRANSACT Q77_SchedOpen(uint32_t hbd, int32_t retries);
/* Executes, waits, evaluates, copies the 16 IOM status bytes (if given) and releases. When
 * nothing of the MM is queued and fewer than four of its transactions are on the wire, the
 * exchange runs on the calling thread; otherwise it waits its turn in the queue. */
Q77_API uint32_t Q77_SchedExecute(Q77_HTRANSACT hTransact, int32_t timeoutMs, uint8_t* iomStatusOut);
/* Queues the transaction for the MM's I/O workers and returns at once. */
Q77_API uint32_t Q77_SchedExecuteStart(Q77_HTRANSACT hTransact, int32_t timeoutMs);
/* Q77_ERR_PENDING while the answer is pending, else the final status. */
Q77_API uint32_t Q77_SchedExecuteIsResponded(Q77_HTRANSACT hTransact);
/* Waits for the answer and returns the final status. */
Q77_API uint32_t Q77_SchedExecuteWait(Q77_HTRANSACT hTransact);
/* Copies the 16 IOM status bytes (if given), releases the transaction and returns its status. */
Q77_API uint32_t Q77_SchedExecuteFinish(Q77_HTRANSACT hTransact, uint8_t* iomStatusOut);

/* ---- Network management ------------------------------------------------- */

/* Resets the MM and brings its network online. 1 on success, 0 on failure (reason on the debug channel). */
Q77_API int32_t Q77_ResetNetwork(uint32_t hbd);
/* Binds every IOM port of MM hbd to the model found there; outputs may be null.
 * 0xC00..0xCFF from the modules count as success; with iomStatusOut, 0xC00 + the lowest port
 * whose slot keeps driver flags. */
Q77_API uint32_t Q77_RegisterAllIoms(uint32_t hbd, int32_t timeoutMs, int16_t* iomCountOut,
                                     int16_t* productIdsOut, uint8_t* iomStatusOut, int32_t retries);
/* Resets the IOM at IomPort (0..15), then reads and registers it again (up to 10 reads).
 * The reset goes without retries: the MM acknowledges it with an empty datagram. */
Q77_API uint32_t Q77_ResetIom(uint32_t hbd, uint8_t IomPort, int32_t timeoutMs, int32_t retries);
/* Copies sent, received and retried datagram counts of MM hbd. 1 on success, 0 for a bad hbd. */
Q77_API int32_t Q77_ReadStatistics(uint32_t hbd, uint32_t* stats);
/* The library's version text, "2.0.5"; owned by the library. */
Q77_API const char* Q77_DriverVersion(void);
/* Returns its pointer-sized argument unchanged. */
Q77_API intptr_t Q77_CastAsLong(intptr_t value);
/* Returns its pointer-sized argument unchanged; the caller reads the low 16 bits. */
Q77_API intptr_t Q77_CastAsShort(intptr_t value);
/* Copies length bytes from source to destination (areas must not overlap). */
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
/* Sends Count (0..1023) bytes of Data; above 1023 returns Q77_ERR_TOO_BIG before anything else. */
Q77_API int32_t Q77_ComSend(uint32_t hbd, uint8_t ComPort, const uint8_t* Data, uint16_t Count, int32_t Timeout,
                            int32_t Retries);
/* Receives at most *Count bytes into Data; *Count becomes the number delivered (0 on failure). */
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

#ifdef __cplusplus
}
#endif

#endif /* Q7700_H */
