#pragma once

#include "platform/clock.h"

#include <QList>
#include <QString>

// An entry field of a dialog as the checks see it, so that the checks stay
// free of widgets. The checks give the field the focus before raising, so the
// operator lands on the value to correct.
class InputField {
public:
    virtual ~InputField() = default;
    virtual QString text() const = 0;
    // Focus on the field with its text selected.
    virtual void focus() = 0;
};

// Every Check* raises tMsgError with a catalogue text; the dialog stays open.

// A decimal integer within min..max: "NotNumeric", or "OutOfLimits" with min and max.
int CheckInt(const QString& text, int min, int max);
int CheckFieldInt(InputField& field, int min, int max);
// The trimmed text; empty raises emptyKey, a single quote raises "NoQuote".
QString CheckFieldText(InputField& field, const QString& emptyKey);
QString CheckFieldNoQuote(InputField& field);
// A time "hh:mm" or "hh:mm:ss" ("InvTime"): minutes of the day, or the time itself.
int CheckFieldTime(InputField& field);
platform::tDateTime CheckFieldTimeValue(InputField& field);
// A date "dd/mm/yyyy" ("InvData").
platform::tDateTime CheckFieldDate(InputField& field);

// Empty, or only blanks, digits and the letters A-Z, a-z.
bool IsPlainText(const QString& text);
// Holds a single or a double quote.
bool HasQuote(const QString& text);
// Some character is not in set; false for the empty text.
bool HasCharOutside(const QString& text, const QString& set);
// Dotted IPv4 in canonical decimal (no sign, leading zero or blank), first
// and last part 1-255, middle parts 0-255; one final dot is tolerated.
bool IsIpAddress(const QString& text);
// Comma-separated integers; parts that are not integers are skipped.
QList<int> ParseIntList(const QString& text);
