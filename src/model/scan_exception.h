#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// A structure error: the structure file (or the tree built from it) is wrong.
// The code selects the catalogue text (MsgByNumber); the position is where the
// reader stood, as a character count from the start of the input (line ends
// count two), with line and column. Errors found after reading, such as a
// number used twice, carry position 0.
class tScanException : public std::runtime_error {
public:
    explicit tScanException(int code, int64_t position = 0, int line = 0, int column = 0)
        : std::runtime_error("structure error " + std::to_string(code)),
          fCode(code), fPosition(position), fLine(line), fColumn(column)
    {
    }

    int Code() const { return fCode; }
    int64_t Position() const { return fPosition; }
    int Line() const { return fLine; }
    int Column() const { return fColumn; }

private:
    int fCode;
    int64_t fPosition;
    int fLine;
    int fColumn;
};

// Codes of the reader and of the tree itself; each kind's own keys bring
// theirs. Codes above 900 are the scanner's.
namespace scan_code {
inline constexpr int kBadNumber = 0;
inline constexpr int kCannotOpen = 5;
inline constexpr int kTextExpected = 7;
inline constexpr int kUnknownKind = 14;
inline constexpr int kBoolExpected = 35;
inline constexpr int kDescrMissing = 36;
inline constexpr int kDescrNotText = 37;
inline constexpr int kDuplicateNumber = 105;
inline constexpr int kDuplicateRemote = 106;
inline constexpr int kTooDeep = 107;
inline constexpr int kTokenTooLong = 951;
inline constexpr int kOpenText = 952;
inline constexpr int kNumberExpected = 953;
inline constexpr int kOpenComment = 954;
} // namespace scan_code
