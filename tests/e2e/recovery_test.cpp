#include "e2e_support.h"

#include "app/controller.h"
#include "app/quorvin_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "delivery/rec_query_form.h"
#include "delivery/recup_form.h"
#include "model/net.h"
#include "platform/clock.h"
#include "support/clocking_record.h"
#include "support/on_modal.h"
#include "support/scripted_operator.h"

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

using platform::tDateTime;

// The program's own clock starts two seconds before the recovery minute.
const QByteArray kStart = "2026-06-15 01:59:58";
constexpr tDateTime kToday = 46188; // 15/06/2026

// The element,record lines of a recovery file; comments and empty lines left out.
QList<QByteArray> DataLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(';'))
            lines << line;
    }
    return lines;
}

std::map<QByteArray, int> Counted(const QList<QByteArray>& lines)
{
    std::map<QByteArray, int> counts;
    for (const QByteArray& line : lines)
        ++counts[line];
    return counts;
}

// A discard file of the library's kind: clockings to file (recent, up to
// RecoverDays old), clockings the library refuses (an hour 25, a record a
// character short), clockings older than RecoverDays, with the library's
// comment lines and a few empty lines between them.
struct DiscardFile {
    QByteArray content;
    std::map<QByteArray, QString> toFile; // record -> element
    QList<QByteArray> refused;
    QList<QByteArray> tooOld;

    explicit DiscardFile(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int element = 5 + 2 * (i % 2);
            const int kind = i % 20;
            QByteArray record;
            if (kind < 14)
                record = ClockingRecord(1 + i % 9, i, kToday - i % 8, i % 24, i % 60, i % 10);
            else if (kind == 14)
                record = ClockingRecord(1, i, kToday - 1, 25, 0, 0);
            else if (kind == 15)
                record = ClockingRecord(1, i, kToday - 2, 8, 0, 0).chopped(1);
            else
                record = ClockingRecord(1, i, kToday - 8 - i % 20, 8, 0, 0);
            const QByteArray line = QByteArray::number(element) + ',' + record;
            if (kind < 14)
                toFile[record] = QString::number(element);
            else if (kind < 16)
                refused << line;
            else
                tooOld << line;
            if (i % 50 == 0)
                content += "; not filed (14/06/2026 18:00:00)\n";
            content += line + '\n';
            if (i % 97 == 0)
                content += '\n';
        }
    }
};

// Where a recovery's speed is the library's filing, and each filing waits for
// a sync of the disk: a memory file system when there is one, so that a run of
// 100,000 lines tests what it recovers rather than the disk's sync rate.
QString FastFolderBase()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

class ProgramRecovery : public ::testing::Test {
protected:
    explicit ProgramRecovery(int lines = 100000, const QString& under = FastFolderBase())
        : folder(under), discard(lines)
    {
    }

    void SetUp() override
    {
        folder.installDelivered("Quorvin.Msg");
        folder.installDelivered("Quor000.so");
        folder.write("Quorvin.Ini", "[Generals]\r\nAutoRecover=1\r\nRecoverTime=02:00:00\r\nEnableRecoverDays=1\r\n"
                                    "RecoverDays=7\r\n");
        folder.write("Quor000Discard.txt", discard.content);
    }

    // Starts the program on its own clock; SIGKILL when kill() holds, else
    // SIGTERM once the recovery has ended.
    void run(const std::function<bool()>& kill = {})
    {
        QProcess program;
        qputenv("QUORVIN_TEST_CLOCK", kStart);
        qputenv("QUORVIN_TEST_SECOND_MS", "100");
        const bool started = StartHeadless(program, folder, {});
        qunsetenv("QUORVIN_TEST_CLOCK");
        qunsetenv("QUORVIN_TEST_SECOND_MS");
        ASSERT_TRUE(started);
        const QString ended = CatalogueText(folder, "EndRecover");
        const int endsBefore = backupLog().count(ended);
        QDeadlineTimer deadline(30 * 60 * 1000);
        auto done = [&] { return kill ? kill() : backupLog().count(ended) > endsBefore; };
        while (!done() && !deadline.hasExpired() && program.state() == QProcess::Running)
            program.waitForFinished(200);
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), kill ? SIGKILL : SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000));
        if (!kill) {
            EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        }
    }

    // The recovery log's texts without their time stamps.
    QStringList backupLog() const
    {
        QStringList texts;
        for (const QByteArray& line : folder.read("BackupLog.Log").split('\n')) {
            if (line.size() > 20)
                texts << QString::fromUtf8(line.sliced(20)).trimmed();
        }
        return texts;
    }

    // The old clockings in the recovery log, each followed by "RecoverDiscarded".
    QList<QByteArray> loggedAsTooOld() const
    {
        const QString discarded = CatalogueText(folder, "RecoverDiscarded");
        const QStringList log = backupLog();
        QList<QByteArray> lines;
        for (qsizetype i = 0; i + 1 < log.size(); ++i) {
            if (log[i + 1] == discarded)
                lines << log[i].toLatin1();
        }
        return lines;
    }

    int duplicatesReloaded() const
    {
        QProcess list;
        list.start(QStringLiteral(QUORVIN_PROGRAM_DIR "/quor000_list"), {"--figures", folder.file("Quor000.db")});
        list.waitForFinished(20000);
        for (const QByteArray& row : list.readAllStandardOutput().split('\n')) {
            if (row.startsWith("duplicates_reloaded\t"))
                return row.split('\t')[1].toInt();
        }
        return 0;
    }

    // Every clocking to file is filed once under its element.
    void expectFiledOnce() const
    {
        const std::map<QString, QStringList> filed = FiledRecords(folder);
        EXPECT_EQ(filed.size(), discard.toFile.size());
        int wrong = 0;
        for (const auto& [record, element] : discard.toFile) {
            const auto found = filed.find(QString::fromLatin1(record));
            wrong += found == filed.end() || found->second != QStringList{element};
        }
        EXPECT_EQ(wrong, 0);
    }

    // How many more copies than lines: every line must be there at least once.
    static int extraCopies(const QList<QByteArray>& expected, const QList<QByteArray>& found)
    {
        const std::map<QByteArray, int> counts = Counted(found);
        int missing = 0;
        for (const QByteArray& line : expected)
            missing += counts.find(line) == counts.end();
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(counts.size(), static_cast<std::size_t>(expected.size()));
        return static_cast<int>(found.size() - counts.size());
    }

    TempProgramFolder folder;
    const DiscardFile discard;
};

// A kill half-way needs a run slow enough to be caught in the middle: on the
// disk, at its sync rate, with fewer lines.
class ProgramRecoveryKilled : public ProgramRecovery {
protected:
    ProgramRecoveryKilled() : ProgramRecovery(8000, QDir::tempPath()) {}
};

// At the recovery minute the whole discard file is recovered: what the
// library files once in its database, what it refuses back in the discard
// file, what is too old in the recovery log with its note, and the summary.
TEST_F(ProgramRecovery, UnattendedRecoveryOfTheDiscardFileLosesAndDoublesNothing)
{
    run();

    expectFiledOnce();
    EXPECT_EQ(duplicatesReloaded(), 0);
    EXPECT_EQ(extraCopies(discard.refused, DataLines(folder.read("Quor000Discard.txt"))), 0);
    EXPECT_EQ(extraCopies(discard.tooOld, loggedAsTooOld()), 0);
    const QStringList log = backupLog();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), CatalogueText(folder, "IniRecover"));
    EXPECT_EQ(log.last(), CatalogueText(folder, "EndRecover"));
    EXPECT_EQ(log[log.size() - 2],
              CatalogueText(folder, "Rifiut").replace(QStringLiteral("%d"), QString::number(discard.refused.size())));
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor00x.tmp")));
}

// Killed half-way, the program gives back at its next start what the run had
// not recovered, and the next day's run recovers it: every line filed once,
// refused or logged, only the line the library had in hand at the kill
// possibly twice.
TEST_F(ProgramRecoveryKilled, ARecoveryKilledHalfWayIsCompletedByTheNextOne)
{
    const int half = static_cast<int>(discard.refused.size() / 2);
    // Once the run has taken the discard file, the library writes what it
    // refuses into a new one.
    run([&] {
        return QFileInfo::exists(folder.file("Quor00x.tmp"))
            && DataLines(folder.read("Quor000Discard.txt")).size() >= half;
    });
    ASSERT_TRUE(QFileInfo::exists(folder.file("Quor00x.tmp")));

    run();

    expectFiledOnce();
    const int filedTwice = duplicatesReloaded();
    const int refusedTwice = extraCopies(discard.refused, DataLines(folder.read("Quor000Discard.txt")));
    const int loggedTwice = extraCopies(discard.tooOld, loggedAsTooOld());
    EXPECT_LE(filedTwice + refusedTwice + loggedTwice, 1) << filedTwice << " " << refusedTwice << " " << loggedTwice;
    const QString restored = CatalogueText(folder, "RecovRestored").replace(QStringLiteral("%s"), QString());
    EXPECT_EQ(backupLog().filter(restored.left(restored.size() - 1)).size(), 1) << restored.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor00x.tmp")));
}

// Runs then() once ready() holds, from the event loop.
void WhenReady(std::function<bool()> ready, std::function<void()> then)
{
    QTimer::singleShot(0, [ready = std::move(ready), then = std::move(then)]() mutable {
        if (ready())
            then();
        else
            WhenReady(std::move(ready), std::move(then));
    });
}

// The operator, from the main window's menu, recovers the discard file's
// clockings of terminal 2 of the last five days with the reference library,
// corrects one in the window, and stops after some: those offered are filed,
// the rest are back in the discard file and in the window, nothing twice.
TEST(ManualRecovery, FilterEditAndStopLoseAndDoubleNothing)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    folder.installDelivered("Quorvin.Msg");
    folder.installDelivered("Quor000.so");
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    InitOptions();
    ReadOptions();
    ASSERT_TRUE(LoadInterfaceLibrary());
    SetNetRoot(std::make_unique<tNet>(nullptr, 0, QString()));
    platform::Clock::Freeze(kToday + 0.5);

    QList<QByteArray> passing;
    QList<QByteArray> leftOut;
    QByteArray content;
    for (int i = 0; i < 9000; ++i) {
        const int terminal = 1 + i % 3;
        const tDateTime day = kToday - i % 10;
        const QByteArray line = "5," + ClockingRecord(terminal, i, day, 8, 0, 0);
        (terminal == 2 && day >= kToday - 5 ? passing : leftOut) << line;
        content += line + '\n';
    }
    folder.write("Quor000Discard.txt", content);
    QByteArray edited = passing.first();
    edited.replace(edited.size() - 2, 2, "05");

    QString memoAfterStop;
    OnModal<TRecQueryForm>([&](TRecQueryForm* query) {
        query->findChild<QCheckBox*>(QStringLiteral("cbUseFilter"))->setChecked(true);
        query->findChild<QLineEdit*>(QStringLiteral("eDaTerm"))->setText(QStringLiteral("2"));
        query->findChild<QLineEdit*>(QStringLiteral("eaTerm"))->setText(QStringLiteral("2"));
        query->findChild<QLineEdit*>(QStringLiteral("eDaData"))->setText(QStringLiteral("10/06/2026"));
        query->findChild<QLineEdit*>(QStringLiteral("eAData"))->setText(QStringLiteral("15/06/2026"));
        query->findChild<QPushButton*>(QStringLiteral("btok"))->click();
    });
    OnModal<TRecupForm>([&](TRecupForm* recovery) {
        auto* memo = recovery->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        auto* stop = recovery->findChild<QPushButton*>(QStringLiteral("btStop"));
        auto* exit = recovery->findChild<QPushButton*>(QStringLiteral("btAnnulla"));
        memo->setPlainText(memo->toPlainText().replace(QString::fromLatin1(passing.first()), QString::fromLatin1(edited)));
        QObject::connect(recovery->findChild<QProgressBar*>(QStringLiteral("Gauge1")), &QProgressBar::valueChanged,
                         stop, [stop](int value) {
                             if (value > 0 && stop->isEnabled())
                                 stop->click();
                         });
        recovery->findChild<QPushButton*>(QStringLiteral("btRecupera"))->click();
        WhenReady([exit] { return exit->isEnabled(); }, [&memoAfterStop, memo, exit] {
            memoAfterStop = memo->toPlainText();
            exit->click();
        });
    });
    {
        tController controller;
        TQuorvinForm form(controller);
        form.findChild<QAction*>(QStringLiteral("mRecupero"))->trigger();
        EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("btRecover"))->isVisible());
    }
    platform::Clock::UseSystemTime();

    const std::map<QString, QStringList> filed = FiledRecords(folder);
    const qsizetype done = static_cast<qsizetype>(filed.size());
    ASSERT_GT(done, 0) << op->messages.join(u'|').toStdString();
    ASSERT_LT(done, passing.size());
    EXPECT_EQ(op->messages, QStringList({MsgFormat("ProcOk", {static_cast<int>(done)})}));
    QList<QByteArray> offered = passing.mid(0, done);
    offered.first() = edited;
    for (const QByteArray& line : offered)
        EXPECT_EQ(filed.count(QString::fromLatin1(line.sliced(2))), 1u) << line.toStdString();
    const QList<QByteArray> rest = passing.mid(done);
    EXPECT_EQ(Counted(DataLines(folder.read("Quor000Discard.txt"))), Counted(leftOut + rest));
    EXPECT_EQ(DataLines(memoAfterStop.toLatin1()), rest);
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quor00x.tmp")));

    FreeNetRoot();
    FreeInterfaceLibrary();
    DoneMessages();
}

} // namespace
