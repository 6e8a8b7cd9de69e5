#include "model/scanner.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

bool IsBlank(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsIdentifierStart(QChar c)
{
    return IsAsciiLetter(c) || c == u'_';
}

bool IsIdentifierChar(QChar c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

QChar AsciiUpper(QChar c)
{
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

// Far beyond every range a key allows, so that a long run of digits stays
// out of range instead of wrapping round into it.
constexpr int64_t kNumberCeiling = int64_t{1} << 40;

} // namespace

void TScanner::Reset()
{
    fHere = {};
    fLineLoaded = false;
    fAtEnd = false;
    fOk = true;
    fErrorCode = 0;
    fErrorPlace = {};
    fTokenStart = {};
    fPreviousStart = {};
    fToken.clear();
    fKind = tTokenKind::Other;
}

void TScanner::StartScan()
{
    Reset();
    NextChar();
    NextToken();
}

void TScanner::NextChar()
{
    if (fAtEnd)
        return;
    ++fIndex;
    if (!fLineLoaded || fIndex >= fLine.size() + 2) {
        if (!ReadLine(fLine)) {
            fAtEnd = true;
            fChar = QChar(kEndOfInput);
            ++fHere.position;
            ++fHere.line;
            fHere.column = 1;
            return;
        }
        fLineLoaded = true;
        fIndex = 0;
        ++fHere.line;
    }
    if (fIndex < fLine.size())
        fChar = fLine.at(fIndex);
    else
        fChar = fIndex == fLine.size() ? QChar(u'\r') : QChar(u'\n');
    ++fHere.position;
    fHere.column = static_cast<int>(std::min<qsizetype>(fIndex + 1, INT32_MAX));
    // A text file ends at its first end-of-file character, wherever it stands.
    if (fChar == QChar(kEndOfInput))
        fAtEnd = true;
}

void TScanner::AddChar(QChar c)
{
    if (fToken.size() >= kMaxTokenLength)
        ErrorHere(scan_code::kTokenTooLong);
    fToken.append(c);
}

void TScanner::SkipComment()
{
    int depth = 0;
    do {
        if (fAtEnd)
            ErrorAtToken(scan_code::kOpenComment);
        if (fChar == u'{')
            ++depth;
        else if (fChar == u'}')
            --depth;
        NextChar();
    } while (depth > 0);
}

void TScanner::ReadQuoted()
{
    NextChar();
    for (;;) {
        if (fAtEnd || fChar == u'\r')
            ErrorHere(scan_code::kOpenText);
        if (fChar == u'\'') {
            NextChar();
            if (fChar != u'\'')
                return;
        }
        AddChar(fChar);
        NextChar();
    }
}

void TScanner::NextToken()
{
    fPreviousStart = fTokenStart;
    // Emptied, not freed: the next token reuses the buffer.
    fToken.resize(0);
    fKind = tTokenKind::Other;
    for (;;) {
        while (!fAtEnd && IsBlank(fChar))
            NextChar();
        fTokenStart = fHere;
        if (fChar != u'{')
            break;
        SkipComment();
    }

    if (IsIdentifierStart(fChar)) {
        fKind = tTokenKind::Identifier;
        while (IsIdentifierChar(fChar)) {
            AddChar(AsciiUpper(fChar));
            NextChar();
        }
    } else if (IsDigit(fChar)) {
        fKind = tTokenKind::Number;
        while (IsDigit(fChar)) {
            AddChar(fChar);
            NextChar();
        }
    } else if (fChar == u'\'') {
        fKind = tTokenKind::Text;
        ReadQuoted();
    } else {
        AddChar(fChar.toUpper());
        NextChar();
    }
}

bool TScanner::IsToken(QStringView keyword) const
{
    return fKind != tTokenKind::Text && fToken == keyword;
}

void TScanner::Expect(QStringView keyword, int code)
{
    if (!IsToken(keyword))
        ErrorAtToken(code);
    NextToken();
}

bool TScanner::Accept(QStringView keyword)
{
    if (!IsToken(keyword))
        return false;
    NextToken();
    return true;
}

QString TScanner::ReadIdentifier(int code)
{
    if (fKind != tTokenKind::Identifier)
        ErrorAtToken(code);
    QString identifier = fToken;
    NextToken();
    return identifier;
}

QString TScanner::ReadText(int code)
{
    if (fKind != tTokenKind::Text)
        ErrorAtToken(code);
    QString text = fToken;
    NextToken();
    return text;
}

QChar TScanner::ReadChar(int code)
{
    if (fKind != tTokenKind::Identifier || fToken.size() != 1)
        ErrorAtToken(code);
    const QChar c = fToken.at(0);
    NextToken();
    return c;
}

bool TScanner::ReadBool(int code)
{
    if (fKind != tTokenKind::Identifier || (fToken != u"TRUE" && fToken != u"FALSE"))
        ErrorAtToken(code);
    const bool value = fToken == u"TRUE";
    NextToken();
    return value;
}

int32_t TScanner::ReadInteger(int64_t min, int64_t max, int code)
{
    const bool negative = Accept(u"-");
    if (fKind != tTokenKind::Number)
        ErrorAtToken(scan_code::kNumberExpected);
    int64_t value = 0;
    for (QChar digit : std::as_const(fToken)) {
        value = value * 10 + (digit.unicode() - u'0');
        if (value >= kNumberCeiling)
            break;
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        ErrorAtToken(code);
    NextToken();
    return static_cast<int32_t>(value);
}

void TScanner::ErrorAtToken(int code)
{
    Error(code, fTokenStart);
}

void TScanner::ErrorAtPreviousToken(int code)
{
    Error(code, fPreviousStart);
}

void TScanner::ErrorHere(int code)
{
    Error(code, fHere);
}

void TScanner::Error(int code, const tScanPlace& place)
{
    if (fOk) {
        fOk = false;
        fErrorCode = code;
        fErrorPlace = place;
        // Nothing more is read after the first error.
        fAtEnd = true;
        fChar = QChar(kEndOfInput);
    }
    throw tScanException(fErrorCode, fErrorPlace.position, fErrorPlace.line, fErrorPlace.column);
}


void tEleScan::Open(const QString& fileName)
{
    fText.clear();
    fNext = 0;
    Reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Error(scan_code::kCannotOpen, {});
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Error(scan_code::kCannotOpen, {});
    tDecodedFile decoded = DecodeFile(bytes);
    fText = std::move(decoded.text);
    fFormat = decoded.format;
    StartScan();
}

bool tEleScan::ReadLine(QStringView& line)
{
    if (fNext >= fText.size())
        return false;
    qsizetype end = fText.indexOf(u'\n', fNext);
    if (end < 0)
        end = fText.size();
    qsizetype length = end - fNext;
    if (length > 0 && fText.at(end - 1) == u'\r')
        --length;
    line = QStringView(fText).sliced(fNext, length);
    fNext = end + 1;
    return true;
}

void tMemoScan::Open(const QStringList& lines)
{
    fLines = lines;
    fNext = 0;
    StartScan();
}

bool tMemoScan::ReadLine(QStringView& line)
{
    if (fNext >= fLines.size())
        return false;
    line = fLines.at(fNext++);
    return true;
}
