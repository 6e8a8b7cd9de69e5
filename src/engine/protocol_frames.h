#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The bytes of the framed terminal protocol. The monitor always speaks first;
// a terminal answers with one control letter or with a frame that starts with
// "v", ends with "y" and carries two check characters before the "y".
namespace frames {

// Why an incoming frame was refused, in the order the checks are made.
enum class tFrameFault { None, LessThen8, NotStx, NotEtx, NotLrc1, NotLrc2 };

// The catalogue key that reports the fault; empty for None.
const char* FaultKey(tFrameFault fault);

// The two check characters of a frame: the XOR of every byte after the
// leading "v", high nibble first, each or-ed with 0x30. frame holds the "v"
// and the content, not the check characters.
QByteArray FrameLrc(QByteArrayView frame);

// "v" + content + check characters + "y".
QByteArray BuildFrame(QByteArrayView content);

// Checks an incoming data or status frame.
tFrameFault CheckFrame(QByteArrayView reply);

// The part of a raw reply that counts: before any "v", the first of the
// letters e, g, s, z on its own; from a "v" on, the frame up to and including
// the next "y", or to the end when no "y" follows. Empty when nothing counts.
QByteArray ExtractReply(QByteArrayView raw);

// A frame whose closing "y" has not arrived yet.
bool IsOpenFrame(QByteArrayView reply);

// Compressed payloads carry two decimal digits per byte: b becomes the digits
// of b - 1.
QByteArray ExpandCompressed(QByteArrayView payload);

// A row text in modes: "a" copies characters, "b" takes pairs of upper-case
// hexadecimal digits, "c" pairs of decimal digits giving their value plus
// one. The mode letters are not copied; the text starts in mode "a". False on
// a bad digit or a pair cut off at the end.
bool DecodeRowText(QByteArrayView text, QByteArray& row);

// What fetching a row gave.
enum class tRowResult : uint8_t { EndOfFile = 0, NoRow = 1, Ready = 2, Bad = 3 };

// A line of a file queued for a terminal: the code at characters 16-17, for
// codes 2 and 3 a sub-code at 18-19, then the row text.
tRowResult ParseFileRow(QByteArrayView line, QByteArray& row);
// A data-library row: the code at characters 1-2, for codes 2 and 3 a
// sub-code at 3-4, then the row text. Never NoRow.
tRowResult ParseDbRow(QByteArrayView text, QByteArray& row);

// The terminal address as it travels on the line.
char AddressChar(int address);

// Requests of six bytes: "ss", the address twice, a count, the request letter.
QByteArray PollFrame(char addressChar, int pollCount);
QByteArray AddressingFrame(char addressChar);
QByteArray StatusRequestFrame(char addressChar);

// Numbers travel as single bytes holding the value plus one.
QByteArray DateTimeFrame(char addressChar, const platform::DateFields& date, const platform::TimeFields& time);
QByteArray LegalFrame(char addressChar, const platform::DateFields& day, const platform::TimeFields& change,
                      const platform::TimeFields& newTime);
// A display message or a row; subAddress -1 sends it to the terminal itself,
// anything else to that sub-terminal of a concentrator.
QByteArray TextFrame(char addressChar, int subAddress, QByteArrayView text);

} // namespace frames
