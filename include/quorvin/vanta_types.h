/* Types shared by the contracts of the Vanta family's driver libraries: the
 * driver manager (driver_manager.h) and the communication library
 * (communication_library.h).
 *
 * Every entry of these libraries uses the C calling convention. Texts are
 * NUL-terminated byte strings in UTF-8. */
#ifndef QUORVIN_VANTA_TYPES_H
#define QUORVIN_VANTA_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The local date and time handed to a terminal: eight 16-bit fields, the
 * 16-byte date-time record of the platform. */
typedef struct RvDateTime {
    uint16_t year;         /* four digits */
    uint16_t month;        /* 1..12 */
    uint16_t dayOfWeek;    /* 0 Sunday .. 6 Saturday; the libraries ignore it */
    uint16_t day;          /* 1..31 */
    uint16_t hour;         /* 0..23 */
    uint16_t minute;       /* 0..59 */
    uint16_t second;       /* 0..59 */
    uint16_t milliseconds; /* 0..999 */
} RvDateTime;

/* A line the library reports. Level 3 is an event for the monitor's event
 * log; levels 1 and 2 are detail for the developer's debug output (2: the
 * library's steps, 1: every frame, only when tracing was asked for). The
 * text is valid during the call only. Calls come from the library's threads,
 * one at a time. */
typedef void (*RvLogFn)(uint8_t level, const char* text);

#ifdef __cplusplus
}
static_assert(sizeof(RvDateTime) == 16, "the date-time record is 16 bytes");
static_assert(offsetof(RvDateTime, dayOfWeek) == 4 && offsetof(RvDateTime, day) == 6
                  && offsetof(RvDateTime, milliseconds) == 14,
              "the date-time record has no padding");
#else
_Static_assert(sizeof(RvDateTime) == 16, "the date-time record is 16 bytes");
_Static_assert(offsetof(RvDateTime, dayOfWeek) == 4 && offsetof(RvDateTime, day) == 6
                   && offsetof(RvDateTime, milliseconds) == 14,
               "the date-time record has no padding");
#endif

#endif
