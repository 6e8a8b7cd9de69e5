#include "model/scanner.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Character classes of the ASCII range, looked up once per character.
enum : uint8_t { kBlank = 1, kLetter = 2, kDigit = 4, kLower = 8, kTextEnd = 16 };

constexpr std::array<uint8_t, 128> kClasses = [] {
    std::array<uint8_t, 128> classes{};
    for (char16_t c : {u'\t', u'\n', u'\r', u' '})
        classes[c] = kBlank;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        classes[c] = kLetter;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        classes[c] = kLetter | kLower;
    classes[u'_'] = kLetter;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        classes[c] = kDigit;
    // A text ends at its quote, at a carriage return, or with the input.
    classes[u'\''] = kTextEnd;
    classes[u'\r'] |= kTextEnd;
    classes[TScanner::kEndOfInput] = kTextEnd;
    return classes;
}();

uint8_t ClassOf(QChar c)
{
    return c.unicode() < kClasses.size() ? kClasses[c.unicode()] : 0;
}

bool IsBlank(QChar c)
{
    return (ClassOf(c) & kBlank) != 0;
}

bool IsDigit(QChar c)
{
    return (ClassOf(c) & kDigit) != 0;
}

bool IsIdentifierStart(QChar c)
{
    return (ClassOf(c) & kLetter) != 0;
}

bool IsTextChar(QChar c)
{
    return (ClassOf(c) & kTextEnd) == 0;
}

QChar AsciiUpper(QChar c)
{
    return (ClassOf(c) & kLower) != 0 ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

// The first line feed from index on, else the text's size. memchr finds the
// byte fast; a hit counts only where the whole character is a line feed, so
// this holds in either byte order.
qsizetype IndexOfLineFeed(QStringView text, qsizetype from)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = static_cast<size_t>(text.size()) * sizeof(QChar);
    size_t at = static_cast<size_t>(from) * sizeof(QChar);
    while (at < size) {
        const void* hit = std::memchr(bytes + at, '\n', size - at);
        if (!hit)
            break;
        const size_t offset = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
        const auto index = static_cast<qsizetype>(offset / sizeof(QChar));
        if (text[index] == u'\n')
            return index;
        at = offset + 1;
    }
    return text.size();
}

// Keywords are short: comparing them in place beats a call into the library.
bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Far beyond every range a key allows, so that a long run of digits stays
// out of range instead of wrapping round into it.
constexpr int64_t kNumberCeiling = int64_t{1} << 40;

} // namespace

void TScanner::Reset()
{
    fLine = {};
    fIndex = 0;
    fLinePosition = 0;
    fLineNumber = 0;
    fLineLoaded = false;
    fAtEnd = false;
    fOk = true;
    fErrorCode = 0;
    fErrorPlace = {};
    fTokenStart = {};
    fPreviousStart = {};
    fToken = {};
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
        fLinePosition = fLineLoaded ? fLinePosition + fIndex : 1;
        fIndex = 0;
        ++fLineNumber;
        // The end of input stands where the next line would start.
        if (!ReadLine(fLine)) {
            fLine = {};
            fAtEnd = true;
            fChar = QChar(kEndOfInput);
            return;
        }
        fLineLoaded = true;
    }
    if (fIndex < fLine.size())
        fChar = fLine[fIndex];
    else
        fChar = fIndex == fLine.size() ? QChar(u'\r') : QChar(u'\n');
    // A text file ends at its first end-of-file character, wherever it stands.
    if (fChar == QChar(kEndOfInput))
        fAtEnd = true;
}

inline bool TScanner::InLine() const
{
    return !fAtEnd && fIndex < fLine.size();
}

inline tScanPlace TScanner::Here() const
{
    return {fLinePosition + fIndex, fLineNumber, static_cast<int>(std::min<qsizetype>(fIndex + 1, INT32_MAX))};
}

// Where the run from here ends on the current line.
template <class Predicate>
inline qsizetype TScanner::RunEnd(Predicate inRun) const
{
    const QChar* const begin = fLine.data();
    const QChar* const end = begin + fLine.size();
    const QChar* c = begin + fIndex;
    while (c != end && inRun(*c))
        ++c;
    return c - begin;
}

// As many NextChar as it takes to reach index, which is on the line or its CR.
inline void TScanner::MoveTo(qsizetype index)
{
    fIndex = index;
    fChar = index < fLine.size() ? fLine[index] : QChar(u'\r');
    if (fChar == QChar(kEndOfInput))
        fAtEnd = true;
}

inline void TScanner::StartTokenHere()
{
    fToken = QStringView(fLine.data() + fIndex, 0);
}

// Adds the line's characters up to end to the token, past the longest token
// an error at the first one too many. A token that is still what the line
// says stays a view of it; one that is not continues in the buffer.
void TScanner::AppendRun(qsizetype end)
{
    const qsizetype length = end - fIndex;
    const qsizetype room = kMaxTokenLength - fToken.size();
    if (length > room) {
        MoveTo(fIndex + room);
        ErrorHere(scan_code::kTokenTooLong);
    }
    const QChar* const from = fLine.data() + fIndex;
    if (fToken.data() + fToken.size() == from) {
        fToken = QStringView(fToken.data(), fToken.size() + length);
    } else {
        if (fToken.data() != fBuffer.data())
            std::copy(fToken.begin(), fToken.end(), fBuffer.begin());
        std::copy(from, from + length, fBuffer.begin() + fToken.size());
        fToken = QStringView(fBuffer.data(), fToken.size() + length);
    }
    MoveTo(end);
}

void TScanner::SkipBlanks()
{
    while (!fAtEnd && IsBlank(fChar)) {
        if (InLine())
            MoveTo(RunEnd(IsBlank));
        else
            NextChar();
    }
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

// The opening quote is on the line: a text never spans lines.
void TScanner::ReadQuoted()
{
    MoveTo(fIndex + 1);
    StartTokenHere();
    for (;;) {
        AppendRun(fAtEnd ? fIndex : RunEnd(IsTextChar));
        if (fAtEnd || fChar == u'\r')
            ErrorHere(scan_code::kOpenText);
        MoveTo(fIndex + 1);
        if (fChar != u'\'')
            return;
        // A doubled quote stands for one.
        AppendRun(fIndex + 1);
    }
}

void TScanner::NextToken()
{
    fPreviousStart = fTokenStart;
    fKind = tTokenKind::Other;
    for (;;) {
        SkipBlanks();
        fTokenStart = Here();
        if (fChar != u'{')
            break;
        SkipComment();
    }

    // Identifiers, numbers and texts start on a character of the line.
    if (IsIdentifierStart(fChar)) {
        fKind = tTokenKind::Identifier;
        StartTokenHere();
        uint8_t seen = 0;
        AppendRun(RunEnd([&seen](QChar c) {
            const uint8_t classes = ClassOf(c);
            if ((classes & (kLetter | kDigit)) == 0)
                return false;
            seen |= classes;
            return true;
        }));
        if ((seen & kLower) != 0) {
            std::transform(fToken.begin(), fToken.end(), fBuffer.begin(), AsciiUpper);
            fToken = QStringView(fBuffer.data(), fToken.size());
        }
    } else if (IsDigit(fChar)) {
        fKind = tTokenKind::Number;
        StartTokenHere();
        AppendRun(RunEnd(IsDigit));
    } else if (fChar == u'\'') {
        fKind = tTokenKind::Text;
        ReadQuoted();
    } else {
        fBuffer[0] = fChar.toUpper();
        fToken = QStringView(fBuffer.data(), 1);
        NextChar();
    }
}

bool TScanner::IsToken(QStringView keyword) const
{
    return fKind != tTokenKind::Text && SameText(fToken, keyword);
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
    QString identifier = fToken.toString();
    NextToken();
    return identifier;
}

QString TScanner::ReadText(int code)
{
    if (fKind != tTokenKind::Text)
        ErrorAtToken(code);
    QString text = fToken.toString();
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
    const bool value = SameText(fToken, u"TRUE");
    if (fKind != tTokenKind::Identifier || (!value && !SameText(fToken, u"FALSE")))
        ErrorAtToken(code);
    NextToken();
    return value;
}

int32_t TScanner::ReadInteger(int64_t min, int64_t max, int code)
{
    const bool negative = Accept(u"-");
    if (fKind != tTokenKind::Number)
        ErrorAtToken(scan_code::kNumberExpected);
    int64_t value = 0;
    for (QChar digit : fToken) {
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
    Error(code, Here());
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
    const qsizetype end = IndexOfLineFeed(fText, fNext);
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
