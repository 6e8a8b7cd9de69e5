#pragma once

#include "platform/clock.h"

#include <QByteArray>

// The telegrams of a radio clock and their strict reading. Two formats: the
// standard telegram, 32 bytes between STX and ETX, asked for with "?", and
// the Orolo3000 telegram, 57 bytes ending with CR LF, asked for with ".".
enum class tSyncFormat { Standard, Orolo3000 };

char SyncPollCharacter(tSyncFormat format);
// The byte that ends a telegram of the format.
char SyncEndCharacter(tSyncFormat format);
// Bytes a telegram of the format holds.
int SyncTelegramLength(tSyncFormat format);

// What a telegram says, or the first of its checks that failed.
struct tSyncReading {
    // Catalogue key of the failed check; nullptr when the telegram is good.
    const char* faultKey = nullptr;
    // The standard telegram's seconds read 60 or more, which is logged as a
    // leap second before the time is refused as unreadable.
    bool leapSecond = false;
    platform::tDateTime date = 0;
    platform::tDateTime time = 0;
};

// Runs the format's checks in their order: length, start and end bytes, the
// fixed characters, synchronisation (unless ignoreNoSync), summer-time flag
// and discontinuity (standard), date (a real one, and today), time.
// A two-digit year below 98 is 20xx, from 98 on 19xx.
tSyncReading ReadSyncTelegram(tSyncFormat format, const QByteArray& telegram, bool ignoreNoSync,
                              platform::tDateTime today);
