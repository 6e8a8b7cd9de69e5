/*
 * Classifies a Hayes modem's reply text. The verbal words are searched anywhere in what was
 * received, and only when none is found are complete CR-ended lines scanned for a numeric V0
 * result code. A second helper drops control characters so the reply can be logged.
 */
#include "remote/modem_answer.h"

#include <cstdint>

namespace {

// Longest numeric code a modem sends.
constexpr qsizetype kMaxCodeDigits = 3;

bool IsCode(const QByteArray& line)
{
    // A code is one to three ASCII digits, so "0" and "255" qualify while an empty line or "ATE0"
    // does not.
    if (line.isEmpty() || line.size() > kMaxCodeDigits)
        return false;
    for (char c : line) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

tModemAnswer FromCode(int code)
{
    switch (code) {
    case 0:
        return tModemAnswer::Ok;
    case 3:
        return tModemAnswer::NoCarrier;
    case 4:
        return tModemAnswer::Error;
    case 7:
        return tModemAnswer::Busy;
    case 2:
    case 6:
    case 8:
        return tModemAnswer::Incomplete;
    default:
        return tModemAnswer::Connect;
    }
}

// The first numeric code among the complete lines; an echoed command line
// ("ATE0") is no code.
tModemAnswer NumericAnswer(const QByteArray& received)
{
    QByteArray line;
    // Example: "\r\n3\r\n" gives an empty first line, skips the LF, then judges "3" at its CR,
    // which yields NoCarrier; a trailing "0" with no CR stays Incomplete.
    for (char c : received) {
        if (c == '\r') {
            if (IsCode(line))
                return FromCode(line.toInt());
            line.clear();
        } else if (c != '\n') {
            line += c;
        }
    }
    return tModemAnswer::Incomplete;
}

} // namespace

tModemAnswer ClassifyModemAnswer(const QByteArray& received)
{
    if (received.contains("OK"))
        return tModemAnswer::Ok;
    if (received.contains("CONNECT") && received.mid(2).contains('\r'))
        return tModemAnswer::Connect;
    if (received.contains("ERROR"))
        return tModemAnswer::Error;
    if (received.contains("BUSY"))
        return tModemAnswer::Busy;
    if (received.contains("CARRIER"))
        return tModemAnswer::NoCarrier;
    return NumericAnswer(received);
}

QByteArray PrintableAnswer(const QByteArray& received)
{
    QByteArray printable;
    for (char c : received) {
        if (static_cast<uint8_t>(c) >= 32)
            printable += c;
    }
    return printable;
}
