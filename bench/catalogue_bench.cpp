// Catalogue lookups per second with the delivered Italian catalogue. A
// lookup must see an edit of the file at once, so it may cost one stat of the
// file besides finding the key: the limit is a stat of the same file and a
// hash lookup of the key's text per iteration. Three rounds, medians.
//
// Usage: catalogue_bench [catalogue file] [seconds per measurement]

#include "config/labeler.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "platform/program_folder.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Step>
double perSecond(double seconds, Step&& step)
{
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    long long count = 0;
    auto now = start;
    while (now < until) {
        for (int i = 0; i < 64; ++i)
            step(count++);
        now = Clock::now();
    }
    return static_cast<double>(count) / std::chrono::duration<double>(now - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(QUORVIN_SOURCE_DIR "/share/Quorvin.Msg");
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

    QTemporaryDir folder;
    const QString catalogue = folder.filePath(QStringLiteral("Quorvin.Msg"));
    if (!QFile::copy(source, catalogue)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    // As delivered: a catalogue written long before the program starts.
    {
        QFile copied(catalogue);
        if (!copied.open(QIODevice::ReadWrite)
            || !copied.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "cannot date %s\n", qPrintable(catalogue));
            return 1;
        }
    }
    platform::SetProgramFolderForTest(folder.path());
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));

    QStringList keys = ProfileFile(catalogue).ReadSection(QStringLiteral("Messages"));
    const qint64 size = QFileInfo(catalogue).size();
    if (keys.isEmpty())
        keys << QStringLiteral("Warning");

    QHash<QString, QString> table;
    for (const QString& key : keys)
        table.insert(key.toCaseFolded(), key);
    const QByteArray nativePath = QFile::encodeName(catalogue);

    qsizetype found = 0;
    const double lookups = MedianOfThree([&] {
        return perSecond(seconds, [&](long long i) {
            found += Msg(keys[static_cast<qsizetype>(i % keys.size())]).size();
        });
    });
    const double limit = MedianOfThree([&] {
        return perSecond(seconds, [&](long long i) {
            struct stat info {};
            if (::stat(nativePath.constData(), &info) == 0)
                found += table.value(keys[static_cast<qsizetype>(i % keys.size())].toCaseFolded()).size();
        });
    });

    std::printf("catalogue: %s, %lld bytes, %lld keys in [Messages]\n", qPrintable(source),
                static_cast<long long>(size), static_cast<long long>(keys.size()));
    PrintBesideLimit("Msg lookups", lookups, "limit, stat of the file + hash lookup", limit, "per second");
    DoneMessages();
    platform::ClearProgramFolderForTest();
    return found > 0 ? 0 : 1;
}
