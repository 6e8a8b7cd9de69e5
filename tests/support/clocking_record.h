#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QString>

// A clocking record of the default layout: terminal, badge, date yyMMdd, time
// hhmm and cause.
inline QByteArray ClockingRecord(int terminal, int badge, platform::tDateTime day, int hour = 8, int minute = 0,
                                 int cause = 0)
{
    const platform::DateFields d = platform::DecodeDate(day);
    return QStringLiteral("%1%2%3%4%5%6%7%8")
        .arg(terminal, 2, 10, QChar(u'0'))
        .arg(badge, 6, 10, QChar(u'0'))
        .arg(d.year % 100, 2, 10, QChar(u'0'))
        .arg(d.month, 2, 10, QChar(u'0'))
        .arg(d.day, 2, 10, QChar(u'0'))
        .arg(hour, 2, 10, QChar(u'0'))
        .arg(minute, 2, 10, QChar(u'0'))
        .arg(cause, 2, 10, QChar(u'0'))
        .toLatin1();
}
