/* The card-port interface: how the monitor reaches the plug-in network card.
 *
 * The card sits on two I/O ports, a data port and a status port right after
 * it. The monitor writes a command one byte at a time to the data port and
 * reads the card's length-prefixed reply from it, looking at the status port
 * before each byte. Everything the card does is behind that exchange, so one
 * small interface serves the real card and the simulated one alike.
 *
 * The simulated card is the library "Lk8800Sim.so" in the program folder,
 * bound by name. The real card is reached through /dev/port by the class in
 * libs/lk8800sim/dev_port.h, whose Read and Write keep the meanings below
 * (a byte, or a negative errno).
 *
 * Every entry uses the C calling convention; texts are NUL-terminated byte
 * strings. A handle is used by one thread at a time for the exchange; the
 * simulator's control entries may be called from any thread. */
#ifndef QUORVIN_CARD_PORT_H
#define QUORVIN_CARD_PORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Card number 0 to 3 (structure-file key "PORT") selects the ports. */
#define QUORVIN_CARD_DATA_PORT(cardNo) ((uint16_t)(0x330 + 2 * (cardNo)))
#define QUORVIN_CARD_STATUS_PORT(cardNo) ((uint16_t)(QUORVIN_CARD_DATA_PORT(cardNo) + 1))

/* Status port: the card takes a byte on the data port when both BUSY bits
 * are clear, and a byte of its reply is waiting when both EMPTY bits are. */
#define QUORVIN_CARD_STATUS_BUSY 0xC0
#define QUORVIN_CARD_STATUS_EMPTY 0x30

/* Room the monitor gives Open for the reason of a refusal. */
#define QUORVIN_CARD_ERROR_SIZE 256

typedef struct QuorvinCardPort QuorvinCardPort;

/* ---- What the monitor uses ------------------------------------------------ */

/* Opens the card described by setup (for the simulator, its setup text; see
 * the README). NULL when it cannot be opened, the reason then in error
 * (errorSize bytes, always NUL-terminated). */
typedef QuorvinCardPort* (*QuorvinCardOpenFn)(const char* setup, char* error, uint32_t errorSize);
/* Ends the card's use; the handle is gone afterwards. NULL is allowed. */
typedef void (*QuorvinCardCloseFn)(QuorvinCardPort* card);
/* The byte read from an I/O port (0 to 255), or a negative errno when the
 * port could not be read. A port where nothing answers reads 0xFF. */
typedef int32_t (*QuorvinCardReadFn)(QuorvinCardPort* card, uint16_t port);
/* 0 once the byte was written, or a negative errno. A byte written while the
 * card is busy is lost, as on the bus. */
typedef int32_t (*QuorvinCardWriteFn)(QuorvinCardPort* card, uint16_t port, uint8_t value);

/* ---- What only the simulator has: tests, demo and end-to-end runs --------- */

/* Applies more setup items (terminals, clockings, fault switches) to an open
 * card, all or nothing: 0, or -1 with the reason in error. */
typedef int32_t (*QuorvinCardSimConfigureFn)(QuorvinCardPort* card, const char* setup, char* error,
                                             uint32_t errorSize);
/* Moves the card's own time on by ms milliseconds (a card on the real clock
 * ignores it). */
typedef void (*QuorvinCardSimAdvanceFn)(QuorvinCardPort* card, uint32_t ms);
/* What reached the card and what it holds, as a JSON object, written into
 * buffer (size bytes, NUL-terminated, cut when it does not fit). Returns the
 * report's full length without the NUL, so a caller can ask again with room. */
typedef uint32_t (*QuorvinCardSimReportFn)(QuorvinCardPort* card, char* buffer, uint32_t size);

QuorvinCardPort* QuorvinCardOpen(const char* setup, char* error, uint32_t errorSize);
void QuorvinCardClose(QuorvinCardPort* card);
int32_t QuorvinCardRead(QuorvinCardPort* card, uint16_t port);
int32_t QuorvinCardWrite(QuorvinCardPort* card, uint16_t port, uint8_t value);

int32_t QuorvinCardSimConfigure(QuorvinCardPort* card, const char* setup, char* error, uint32_t errorSize);
void QuorvinCardSimAdvance(QuorvinCardPort* card, uint32_t ms);
uint32_t QuorvinCardSimReport(QuorvinCardPort* card, char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
