#include "platform/file_identity.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets the file's modification time secondsAgo seconds into the past.
void age(const QString& path, int secondsAgo, long nanoseconds = 0)
{
    timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - secondsAgo, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// Every way a file changes between two reads is seen by the second read,
// including an edit of the same size that the file's time stamp cannot tell
// apart because it came too soon after the first.
TEST(FileContentCache, AChangedFileIsReadAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quorvin.Ini"));
    const QString other = folder.filePath(QStringLiteral("new.Ini"));
    struct Case {
        const char* name;
        std::function<void()> change;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"edited in place, same size", [&] { write(path, "Key=B\r\n"); }, "Key=B\r\n"},
        {"replaced by another file",
         [&] {
             write(other, "Key=D\r\n");
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         "Key=D\r\n"},
        {"grown", [&] { write(path, "Key=D\r\nMore=1\r\n"); }, "Key=D\r\nMore=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::tFileContentCache cache;
        write(path, "Key=A\r\n");
        age(path, 10);
        ASSERT_EQ(cache.Read(path).value_or("missing"), "Key=A\r\n");
        c.change();
        EXPECT_EQ(cache.Read(path).value_or("missing"), c.expected);
    }

    platform::tFileContentCache cache;
    write(path, "Key=E\r\n");
    age(path, 0, 7);
    ASSERT_EQ(cache.Read(path).value_or("missing"), "Key=E\r\n");
    write(path, "Key=F\r\n");
    age(path, 0, 7);
    EXPECT_EQ(cache.Read(path).value_or("missing"), "Key=F\r\n") << "a file read while unsettled is read again";

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(cache.Read(path).has_value());
}
