// Catalogue lookups per second with the delivered Italian catalogue. Every
// lookup opens and reads the file anew, so the limit is a plain open, read
// and close of the same file per iteration.
//
// Usage: catalogue_bench [catalogue file] [seconds per measurement]

#include "config/labeler.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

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
    platform::SetProgramFolderForTest(folder.path());
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));

    QStringList keys = ProfileFile(catalogue).ReadSection(QStringLiteral("Messages"));
    const qint64 size = QFileInfo(catalogue).size();
    if (keys.isEmpty())
        keys << QStringLiteral("Warning");

    qsizetype found = 0;
    const double lookups = perSecond(seconds, [&](long long i) {
        const QString& key = keys[static_cast<qsizetype>(i % keys.size())];
        found += Msg(key).size();
    });
    qsizetype bytes = 0;
    const double reads = perSecond(seconds, [&](long long) {
        QFile file(catalogue);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    });

    std::printf("catalogue: %s, %lld bytes, %lld keys in [Messages]\n", qPrintable(source),
                static_cast<long long>(size), static_cast<long long>(keys.size()));
    std::printf("Msg lookups per second:         %12.0f\n", lookups);
    std::printf("limit, plain reads per second:  %12.0f  (lookup cost %.2f x a plain read)\n", reads,
                lookups > 0 ? reads / lookups : 0.0);
    DoneMessages();
    platform::ClearProgramFolderForTest();
    return found > 0 && bytes > 0 ? 0 : 1;
}
