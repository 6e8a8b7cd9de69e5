#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The two telegrams a radio clock sends: the standard one of 32 bytes between
// STX and ETX, asked for with "?", and the Orolo3000 one of 57 bytes ending
// with CR LF, asked for with ".".
enum class tTelegramFormat { Standard, Orolo3000 };

// What can be wrong with a telegram, each the way a faulty clock or line
// would show it.
enum class tTelegramFault {
    None,
    Length,          // one byte short
    Noise,           // noise bytes before it
    NoStx,           // the start byte is something else (standard only)
    NoEtx,           // the end byte is something else: the telegram never ends
    NotSynchronised, // the clock says it has lost the transmitter
    Summer,          // the summer-time flag "S", whatever the season (standard only)
    BadFlag,         // "X" where the summer-time flag goes (standard only)
    Discontinuity,   // a change of time announced (standard only)
    InvalidDate,     // 31 February
    Yesterday,       // the date a day early
    LeapSecond,      // second 60
    Tolerance,       // the time 16 minutes ahead, beyond any accepted difference
    Silence,         // no answer at all
};

char PollCharacter(tTelegramFormat format);
char EndCharacter(tTelegramFormat format);

// The telegram for the clock's time, with the fault; empty for Silence.
QByteArray Telegram(tTelegramFormat format, const QDateTime& time, tTelegramFault fault);

// The command-line names: "length", "noise", "no-stx", "no-etx", "no-sync",
// "summer", "bad-flag", "discontinuity", "invalid-date", "yesterday",
// "leap-second", "tolerance", "silence", "none".
bool ParseFault(const QString& name, tTelegramFault& fault);
QString FaultName(tTelegramFault fault);
// False for the faults that have no place in the format.
bool FaultFits(tTelegramFormat format, tTelegramFault fault);
