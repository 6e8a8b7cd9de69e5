#pragma once

#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>

// The circular log "Quorvin.Log": fixed 78-byte records (76 characters padded
// with ".", then CR LF). Record 0 is the header "First,Next"; records 1..5000
// are the slots of the ring. The file is opened and closed around every write
// and every read, never held open.
namespace circular {
inline constexpr int kCapacity = 5000;
inline constexpr int kTextSize = 76;
inline constexpr int kRecordSize = 78;
} // namespace circular

// Start-up: reads the header of the existing file or creates a new one. On
// failure the operator sees "LogInvalid" and start-up must end.
bool OpenCircularLog();
// Appends one slot. After the first failure the file is left alone for the
// rest of the run.
void CircularWrite(int32_t elementNo, const QString& text);
// Up to count slot texts (76 characters, padding included) from slot start
// on, wrapping from the last slot to the first; fewer when the file ends
// before its ring is full, none while the file is unusable.
QStringList ReadCircular(int start, int count);

int CircularFirst();
int CircularNext();
int CircularCapacity();
// True from a successful OpenCircularLog until the first failure.
bool CircularUsable();

int NextSlot(int slot);
int SlotsBack(int slot, int n);
int SlotsAhead(int slot, int n);

// One record as stored: "%-4d %s %-6d%s " of the slot, the date and time
// (the date alone at midnight), the element number and the event text, cut to
// 76 characters and padded with ".", then CR LF. One byte per character:
// characters outside Latin-1 become "?", control characters blanks, so that
// a record stays one line of 78 bytes.
using tCircularRecord = std::array<char, circular::kRecordSize>;
tCircularRecord CircularSlotRecord(int slot, platform::tDateTime when, int32_t elementNo, QStringView text);

// Tells the viewer where the next write goes. Emitted from whichever thread
// wrote; receivers on the main thread get it queued.
class tCircularLogSignals : public QObject {
    Q_OBJECT
signals:
    void nextChanged(int next);
};
tCircularLogSignals& CircularLogSignals();
