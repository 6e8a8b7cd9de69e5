#include "config/text_encoding.h"

#include <array>

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// Windows-1252 from 0x80 to 0x9F. The five bytes it leaves undefined map to
// the control characters of the same number, as Windows maps them, so that
// every byte reads back to itself.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char EncodeWindows1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

tTextEncoding DetectEncoding(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? tTextEncoding::Utf8 : tTextEncoding::Windows1252;
}

QString DecodeText(QByteArrayView bytes, tTextEncoding encoding)
{
    if (encoding == tTextEncoding::Utf8) {
        // fromUtf8 would drop a byte-order mark standing at the start of a
        // piece (a line, a name) and the text would no longer match its bytes.
        if (bytes.startsWith(kBom))
            return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
        return QString::fromUtf8(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes) {
        const auto byte = static_cast<uint8_t>(b);
        *out++ = QChar(byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char16_t(byte));
    }
    return text;
}

QByteArray EncodeText(QStringView text, tTextEncoding encoding)
{
    if (encoding == tTextEncoding::Utf8)
        return text.toUtf8();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (QChar c : text)
        *out++ = EncodeWindows1252(c.unicode());
    return bytes;
}

tDecodedFile DecodeFile(QByteArrayView bytes)
{
    tFileEncoding format;
    format.bom = bytes.startsWith(kBom);
    if (format.bom)
        bytes = bytes.sliced(3);
    format.encoding = DetectEncoding(bytes);
    return {DecodeText(bytes, format.encoding), format};
}

QByteArray EncodeFile(QStringView text, const tFileEncoding& format)
{
    QByteArray bytes = EncodeText(text, format.encoding);
    if (format.bom)
        bytes.prepend(kBom);
    return bytes;
}
