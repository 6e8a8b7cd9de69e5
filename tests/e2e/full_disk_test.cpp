#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

const char* const kStructure = "0 PC\n  DESCR 'Plant'\n  1 COM\n    DESCR 'Bus'\n    LINE 0\n    SPEED 9600\n"
                               "    PARITY N\n    BITS 8\n    STOPBITS 1\n    PAUSETIME 5\n    DATATIME 300\n"
                               "    EOTTIME 150\n    INTERVAL 100\n"
                               "    11 RM5100\n      DESCR 'Gate'\n      ADDRESS 1\n      TYPE 0\n      PROGRAMMABLE FALSE\n"
                               "      COMPRESSED FALSE\n      IDMODE 0\n      IDLENGTH 0\n      IDVALUE ''\n    END\n"
                               "    12 RM5100\n      DESCR 'Dock'\n      ADDRESS 2\n      TYPE 0\n      PROGRAMMABLE FALSE\n"
                               "      COMPRESSED FALSE\n      IDMODE 0\n      IDLENGTH 0\n      IDVALUE ''\n    END\n"
                               "  END\nEND\n";

// A small file system of its own under the program folder, mounted for the
// test and gone with it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString path) : fPath(std::move(path))
    {
        QDir().mkpath(fPath);
        // Room for the libraries as a sanitizer build makes them, several
        // times their usual size; the test fills what is left anyway.
        if (::mount("tmpfs", fPath.toLocal8Bit().constData(), "tmpfs", 0, "size=64m") == 0)
            fMounted = true;
        else
            fError = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (fMounted)
            ::umount2(fPath.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool Mounted() const { return fMounted; }
    QString Error() const { return fError; }

    // Writes a filler file until the file system refuses another byte.
    void Fill() const
    {
        QFile filler(fPath + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }
    void Free() const { QFile::remove(fPath + QStringLiteral("/filler")); }

private:
    QString fPath;
    bool fMounted = false;
    QString fError;
};

int Count(const QString& text, const QString& part)
{
    return part.isEmpty() ? -1 : static_cast<int>(text.count(part));
}

// The program folder on a file system that fills up while the terminals
// clock: no clocking is acknowledged that was not filed, the reason is told
// once, and filing resumes by itself when space returns.
TEST(FullDisk, NothingIsAcknowledgedThatWasNotFiledAndFilingResumesWhenSpaceReturns)
{
    TempProgramFolder outer;
    SmallFileSystem disk(outer.file(QStringLiteral("site")));
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root (CAP_SYS_ADMIN): " << disk.Error().toStdString();
    const QString home = outer.file(QStringLiteral("site"));
    for (const char* name : {"Quorvin.Msg", "Quor000.so", "QuorHTTP.so"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/") + QLatin1String(name),
                                home + u'/' + QLatin1String(name)));
    QFile structure(home + QStringLiteral("/Quorvin.Net"));
    ASSERT_TRUE(structure.open(QIODevice::WriteOnly));
    structure.write(kStructure);
    structure.close();

    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"),
                   {"--terminal", "1:5", "--terminal", "2:5", "--live-ms", "100", "--live-count", "60"},
                   outer.file(QStringLiteral("report.jsonl")));
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    QFile options(home + QStringLiteral("/Quorvin.Ini"));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[Ports]\r\nCom1=" + sim.Device().toLocal8Bit()
                  + "\r\n[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n");
    options.close();

    QProcess program;
    ASSERT_TRUE(StartHeadlessIn(program, home, {"/A"}));
    QString screen;
    const auto runUntil = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(60000);
        while (!done() && !deadline.hasExpired() && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            screen += QString::fromLocal8Bit(program.readAllStandardOutput());
        }
        return done();
    };
    outer.installDelivered("Quorvin.Msg");
    const QString keptText = CatalogueText(outer, "DllKept").section(u'(', 0, 0).trimmed();
    const QString againText = CatalogueText(outer, "DllFilesAgain");

    ASSERT_TRUE(runUntil([&] { return sim.Report()["acknowledged"].toArray().size() >= 5; }));
    disk.Fill();
    // Held back while the disk is full: the clockings that keep coming pile up
    // in the terminals.
    ASSERT_TRUE(runUntil([&] { return Count(screen, keptText) >= 1 && sim.Report()["remaining"].toInt() >= 10; }))
        << screen.toStdString() << program.readAllStandardError().toStdString();
    const int acknowledgedWhileFull = static_cast<int>(sim.Report()["acknowledged"].toArray().size());
    disk.Free();
    ASSERT_TRUE(runUntil([&] {
        const QJsonObject report = sim.Report();
        return report["remaining"].toInt(-1) == 0 && report["acknowledged"].toArray().size() == 70;
    })) << screen.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    screen += QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    sim.End();

    EXPECT_EQ(Count(screen, keptText), 1) << screen.toStdString();
    EXPECT_EQ(Count(screen, againText), 1) << screen.toStdString();
    EXPECT_LT(acknowledgedWhileFull, 70);

    // A clocking the database refused while the discard file could still be
    // written went there, which the recovery offers: kept, not lost.
    std::map<QString, QStringList> kept = FiledRecords(home + QStringLiteral("/Quor000.db"));
    QFile discard(home + QStringLiteral("/Quor000Discard.txt"));
    if (discard.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : discard.readAll().split('\n')) {
            if (!line.startsWith(';') && line.contains(','))
                kept[QString::fromLatin1(line.mid(line.indexOf(',') + 1).trimmed())]
                    << QString::fromLatin1(line.left(line.indexOf(',')));
        }
    }
    const QJsonArray acknowledged = sim.Report()["acknowledged"].toArray();
    EXPECT_EQ(kept.size(), size_t(acknowledged.size()));
    for (const QJsonValue& value : acknowledged) {
        const QJsonObject a = value.toObject();
        EXPECT_EQ(kept[a["record"].toString()], QStringList{QString::number(10 + a["terminal"].toInt())})
            << a["record"].toString().toStdString();
    }
}

} // namespace
