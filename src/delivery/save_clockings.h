#pragma once

#include <QByteArray>

#include <cstdint>

// The save routine every acquisition path uses. Cuts the payload into
// recordCount records of recordLength characters and offers each, with the
// element number, to the interface library: a diagnostic record goes to the
// status display instead; results 1 and 2 show the recovery button; 99 or
// an unknown result stops the loop. Returns the result of the last record
// handled, and the library's answer of the last save. The library may change
// elementNo; the later records and log lines use the changed number.
// Each record enters the library under the save lock, which the caller must
// not hold: the events reported here reach the library's log entry. Any
// thread.
int32_t SaveClockings(int32_t& elementNo, const QByteArray& payload, int recordLength, int recordCount,
                      QByteArray& answer);
