#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The files of an installation (structure file, options file, catalogue) come
// either from this program, in UTF-8, or copied from an installation on
// Windows, in its code page (Windows-1252). A file is taken as UTF-8 when the
// whole of it is valid UTF-8, else as Windows-1252; it is written back in the
// encoding it was read in, so that its bytes stay as they were.
enum class tTextEncoding { Utf8, Windows1252 };

tTextEncoding DetectEncoding(QByteArrayView bytes);
QString DecodeText(QByteArrayView bytes, tTextEncoding encoding);
// Characters the encoding cannot hold become "?".
QByteArray EncodeText(QStringView text, tTextEncoding encoding);

// How a whole file was written: its encoding, and whether it began with a
// UTF-8 byte-order mark (kept off the text and put back when written).
struct tFileEncoding {
    tTextEncoding encoding = tTextEncoding::Utf8;
    bool bom = false;
};

struct tDecodedFile {
    QString text;
    tFileEncoding format;
};
tDecodedFile DecodeFile(QByteArrayView bytes);
QByteArray EncodeFile(QStringView text, const tFileEncoding& format);
