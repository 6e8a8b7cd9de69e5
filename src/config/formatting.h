#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Texts of dates and times as the options file and the dialogs write them:
// "dd/mm/yyyy" and "hh:mm:ss".

// Empty for day 0, which stands for "no date".
QString FormatDate(platform::tDateTime date);
QString FormatTime(platform::tDateTime time);
// "hh:mm"; hours past 23 are kept, as for intervals longer than a day.
QString MinutesToHhMm(int minutes);
int MinuteOfDay(platform::tDateTime time);
// "Even", "None", "Odd" for E, N, O; empty for anything else.
QString ParityName(char parity);
QString OkKo(bool ok);
// The first 80 bytes, each as two upper-case hexadecimal digits and a blank.
QString HexDump(const QByteArray& data);

// "dd/mm/yyyy" (one or two digits for day and month, four for the year).
std::optional<platform::tDateTime> ParseDate(const QString& text);
// "hh:mm" or "hh:mm:ss", the time as a fraction of a day.
std::optional<platform::tDateTime> ParseTime(const QString& text);
