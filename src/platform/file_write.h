#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <initializer_list>
#include <utility>

namespace platform {

// One piece of a file to write in place: its offset and its bytes.
struct tPlacedBytes {
    qint64 offset;
    QByteArrayView bytes;
};

// Opens an existing file, writes each piece at its offset and closes it
// again, with nothing in between: the fewest system calls that leave the file
// closed between writes. The path is spelt as the file system takes it
// (QFile::encodeName). 0 on success, else the system's error number (the
// pieces before a failed one are written).
int WriteInPlace(const QByteArray& nativePath, std::initializer_list<tPlacedBytes> pieces);

} // namespace platform
