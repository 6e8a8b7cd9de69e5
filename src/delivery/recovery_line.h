#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

// The lines of the interface library's backup and discard files as recovery
// reads them: the element number in decimal, a comma, the record. Every
// reader below raises tMsgError with a catalogue text that names the line.

// Where the fields of a clocking record lie, positions counted from 1.
struct tRecordLayout {
    int termPos = 1, termLen = 2;
    int badgePos = 3, badgeLen = 6;
    int yearPos = 9, yearLen = 2;
    int monthPos = 11, monthLen = 2;
    int dayPos = 13, dayLen = 2;
    int hourPos = 15, hourLen = 2;
    int minutesPos = 17, minutesLen = 2;
    int causPos = 19, causLen = 2;

    // The layout of section "Timbrature" of the options.
    static tRecordLayout FromOptions();
};

// What the operator chose to recover; every limit is included. The defaults
// let every clocking through.
struct tRecoveryFilter {
    static constexpr int kMaxNumber = 2147483646;

    int fromId = 0, toId = kMaxNumber;
    int fromTerm = 0, toTerm = 99;
    bool numericBadge = true;
    int fromBadge = 0, toBadge = kMaxNumber;
    // Compared without regard to case.
    QString fromBadgeText, toBadgeText = QString(255, QChar(255));
    platform::tDateTime fromDate = std::numeric_limits<double>::lowest();
    platform::tDateTime toDate = std::numeric_limits<double>::max();
    int fromMinutes = 0, toMinutes = 1440;
    int fromCause = 0, toCause = std::numeric_limits<int32_t>::max();
};

struct tRecoveryLine {
    int32_t elementNo = 0;
    QByteArray record;
};

// Nothing for an empty line and for a comment (";"): they are skipped. A line
// without a comma raises "NoSepar", an element number that is not a decimal
// integer "IdNotOk". A CR before the line's end is not part of the record.
std::optional<tRecoveryLine> ParseRecoveryLine(QByteArrayView line, int lineNo);

// The fields of one record, read with the line number for the messages.
class tRecordReader {
public:
    tRecordReader(const QByteArray& record, int lineNo, const tRecordLayout& layout);

    // The field's characters: beyond the record "PosNotOk", running past its
    // end "LenNotOk".
    QByteArray Text(int pos, int len) const;
    // The field read as a decimal integer, else "NumNotOk".
    int Field(int pos, int len) const;
    // Two-digit years below 80 are 20xx, 80 to 99 are 19xx; an impossible
    // date raises "DateNotOk".
    platform::tDateTime Date() const;
    // Minutes of the day; an hour outside 0-23 or a minute outside 0-59
    // raises "TimeNotOk".
    int Minutes() const;
    int Terminal() const;
    // The badge as a number, else "BadgeNotOk".
    int NumericBadge() const;
    QString TextBadge() const;
    int Cause() const;

private:
    const QByteArray& fRecord;
    int fLineNo;
    const tRecordLayout& fLayout;
};

// Every criterion of the filter in turn, stopping at the first that fails.
bool PassesFilter(const tRecoveryLine& line, int lineNo, const tRecoveryFilter& filter, const tRecordLayout& layout);

// With "EnableRecoverDays" on, the first day whose clockings are still
// recovered unattended: "RecoverDays" days before today. Nothing when off.
std::optional<platform::tDateTime> OldestRecoverableDay(platform::tDateTime now);
// A record from that day or later; one whose date cannot be read is not.
bool IsRecent(const QByteArray& record, const tRecordLayout& layout, std::optional<platform::tDateTime> oldestDay);
