#pragma once

#include "config/text_encoding.h"

#include "model/scan_exception.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>

// The token classes of the structure file.
enum class tTokenKind { Other, Identifier, Number, Text };

// Where something stands in the input: the character count from the start
// (the first character is 1, every line end counts two), line and column
// (both from 1).
struct tScanPlace {
    int64_t position = 0;
    int line = 0;
    int column = 0;
};

// Cuts the structure file into tokens. The input arrives line by line from a
// subclass; each line is followed by CR LF and the end of input reads as the
// character 26. The first error is kept with its place and leaves the read as
// tScanException; nothing more is read after it.
class TScanner {
public:
    static constexpr int kMaxTokenLength = 255;
    static constexpr char16_t kEndOfInput = 26;

    virtual ~TScanner() = default;

    void StartScan();
    void NextToken();
    // The current token must be the keyword, else error code at the token.
    void Expect(QStringView keyword, int code);
    bool Accept(QStringView keyword);
    // A keyword never matches a quoted text that happens to spell it.
    bool IsToken(QStringView keyword) const;
    // A keyword written in place has its length known without counting.
    template <std::size_t N>
    void Expect(const char16_t (&keyword)[N], int code) { Expect(QStringView(keyword, N - 1), code); }
    template <std::size_t N>
    bool Accept(const char16_t (&keyword)[N]) { return Accept(QStringView(keyword, N - 1)); }
    template <std::size_t N>
    bool IsToken(const char16_t (&keyword)[N]) const { return IsToken(QStringView(keyword, N - 1)); }
    QString ReadIdentifier(int code);
    QString ReadText(int code);
    QChar ReadChar(int code);
    bool ReadBool(int code);
    // An optional "-" token, then a number within min..max (error code at the
    // number, 953 when there is no number).
    int32_t ReadInteger(int64_t min, int64_t max, int code);

    [[noreturn]] void ErrorAtToken(int code);
    [[noreturn]] void ErrorAtPreviousToken(int code);
    [[noreturn]] void ErrorHere(int code);

    // Valid until the next token.
    QStringView Token() const { return fToken; }
    tTokenKind Kind() const { return fKind; }
    const tScanPlace& TokenStart() const { return fTokenStart; }
    bool AtEnd() const { return fAtEnd; }

    bool Ok() const { return fOk; }
    int ErrorCode() const { return fErrorCode; }
    const tScanPlace& ErrorPlace() const { return fErrorPlace; }

protected:
    // The next line without its line end; false when the input is exhausted.
    virtual bool ReadLine(QStringView& line) = 0;
    [[noreturn]] void Error(int code, const tScanPlace& place);
    // Forgets the input read and any error.
    void Reset();

private:
    void NextChar();
    // Within the line a run of characters is taken at once.
    bool InLine() const;
    tScanPlace Here() const;
    template <class Predicate>
    qsizetype RunEnd(Predicate inRun) const;
    void MoveTo(qsizetype index);
    void StartTokenHere();
    void AppendRun(qsizetype end);
    void SkipBlanks();
    void SkipComment();
    void ReadQuoted();

    // The line being scanned; it stays valid until the next ReadLine.
    QStringView fLine;
    // Index into the line followed by CR LF; past both, the next line is read.
    qsizetype fIndex = 0;
    bool fLineLoaded = false;
    QChar fChar;
    // The place of the line's first character; the place of the current one
    // follows from the index.
    int64_t fLinePosition = 0;
    int fLineNumber = 0;
    bool fAtEnd = false;

    // The token is a view of the line, or of the buffer when it differs from
    // what is written (upper case, doubled quotes).
    QStringView fToken;
    std::array<QChar, kMaxTokenLength> fBuffer;
    tTokenKind fKind = tTokenKind::Other;
    tScanPlace fTokenStart;
    tScanPlace fPreviousStart;

    bool fOk = true;
    int fErrorCode = 0;
    tScanPlace fErrorPlace;
};

// The common base of the structure readers, over a file or over lines in memory.
class tBaseScan : public TScanner {};

// Reads a structure file from disk.
class tEleScan : public tBaseScan {
public:
    // Error 5 when the file cannot be read; then the first token. The file is
    // UTF-8 when all of it is, else in the Windows code page.
    void Open(const QString& fileName);
    // How the file opened last was written.
    const tFileEncoding& Format() const { return fFormat; }

protected:
    bool ReadLine(QStringView& line) override;

private:
    tFileEncoding fFormat;
    QString fText;
    qsizetype fNext = 0;
};

// Reads lines held in memory, such as the text of an editor.
class tMemoScan : public tBaseScan {
public:
    void Open(const QStringList& lines);

protected:
    bool ReadLine(QStringView& line) override;

private:
    QStringList fLines;
    qsizetype fNext = 0;
};
