#include "delivery/recovery.h"

#include "platform/acquisition_context.h"

#include "recovery_fixture.h"

#include <QDir>


namespace {

class Recovery : public RecoveryTest {
protected:
    Recovery()
    {
        loadWithFiles();
        Options().EnableRecoverDays = true;
        Options().RecoverDays = 7;
    }

    // The unattended run, to its end.
    void runUnattended()
    {
        tAutoRecovery recovery;
        recovery.Run();
        while (recovery.Running())
            QCoreApplication::processEvents();
    }

    // The reloads the library saw, "element record" each.
    QStringList reloads() const
    {
        QStringList seen;
        for (const QString& call : calls().split(u';')) {
            if (call.startsWith(QStringLiteral("Reload ")))
                seen << call.mid(7).chopped(2);
        }
        return seen;
    }

    const QByteArray today = Clocking(1, kToday);
    const QByteArray weekAgo = Clocking(2, kToday - 7);
    const QByteArray tooOld = Clocking(3, kToday - 8);
    const QByteArray later = Clocking(4, kToday, 17, 30);
};

// The discard file is offered once a day: recent clockings to the library
// under the save lock, those older than RecoverDays to the recovery log; the
// file is gone when the library filed all of them, and so is the button.
TEST_F(Recovery, UnattendedRunReloadsRecentLinesLogsOldOnesAndEmptiesTheDiscardFile)
{
    folder.write("Discard.txt", "; not filed (15/06/2026 10:00:00)\n5," + today + "\n\n7," + tooOld + "\r\n5," + weekAgo
                                    + "\n");
    bool lockHeld = true;
    OnLibraryEntry() = [&lockHeld](const char* entry) {
        if (qstrcmp(entry, "Reload") == 0)
            lockHeld = lockHeld && SaveLockHeldElsewhere();
    };

    runUnattended();

    EXPECT_EQ(reloads(), QStringList({"5 " + today, "5 " + weekAgo}));
    EXPECT_TRUE(lockHeld);
    EXPECT_EQ(backupLog(), QStringList({"IniRecover", "7," + tooOld, "RecoverDiscarded", "ProcOk 2", "EndRecover"}));
    EXPECT_EQ(folder.read("BackupLog.Log").left(31), "15/06/2026 12:00:00 IniRecover\r");
    EXPECT_FALSE(QFileInfo::exists(discard()));
    EXPECT_FALSE(workFileLeft());
    EXPECT_EQ(op->recoverVisible, 0);
}

struct RefusedCase {
    const char* name;
    int32_t result;
    // The library writes the refused line into its discard file itself.
    bool libraryKeepsIt;
};

class RefusedLines : public Recovery, public ::testing::WithParamInterface<RefusedCase> {};

// Whatever the library answers short of 0 and 99, the refused line ends in
// the discard file exactly once: written there by the library, or kept by
// the recovery when the library put it nowhere.
TEST_P(RefusedLines, EndInTheDiscardFileExactlyOnce)
{
    const RefusedCase& c = GetParam();
    const QByteArray refused = "5," + later + "\n";
    folder.write("Discard.txt", "5," + today + "\n" + refused);
    script({0, c.result});
    if (c.libraryKeepsIt)
        atReload(2, [&] { folder.write("Discard.txt", "; refused\n" + refused); });

    runUnattended();

    EXPECT_EQ(reloads().size(), 2);
    EXPECT_EQ(folder.read("Discard.txt"), c.libraryKeepsIt ? "; refused\n" + refused : refused);
    EXPECT_EQ(backupLog(), QStringList({"IniRecover", "Rifiut 1", "EndRecover"}));
    EXPECT_EQ(op->recoverVisible, 1);
}

INSTANTIATE_TEST_SUITE_P(Results, RefusedLines,
                         ::testing::Values(RefusedCase{"ProblemKept", 1, true}, RefusedCase{"DiscardedKept", 2, true},
                                           RefusedCase{"ProblemNowhere", 1, false},
                                           RefusedCase{"DiscardedNowhere", 2, false},
                                           RefusedCase{"LeftWithTheTerminal", 3, false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// An error ends the run: the lines from the one that failed on go back to the
// discard file, before what the library put there meanwhile, and the error is
// logged in place of the summary.
TEST_F(Recovery, FailedRunGivesBackTheLinesFromTheFailingOne)
{
    struct Case {
        const char* name;
        QByteArray thirdLine;
        std::vector<int32_t> script;
        int reloads;
        QString error;
        QByteArray givenBack;
    };
    const QByteArray refused = "5," + weekAgo + "\n";
    const QByteArray last = "5," + later + "\n";
    const Case cases[] = {
        {"NoComma", QByteArray(today) + "\n", {0, 2}, 2, QStringLiteral("NoSepar 3"), QByteArray(today) + "\n" + last},
        {"BadElement", "x5," + today + "\n", {0, 2}, 2, QStringLiteral("IdNotOk 3"), "x5," + today + "\n" + last},
        // The clocking the library failed on is the first to go back.
        {"Fatal", "6," + today + "\n", {0, 2, 99}, 3, QStringLiteral("RecErrSave"), "6," + today + "\n" + last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder.file("BackupLog.Log"));
        folder.write("Discard.txt", "5," + today + "\n" + refused + c.thirdLine + last);
        testEntry<void (*)(const int32_t*, int)>("TestScript")(c.script.data(), static_cast<int>(c.script.size()));
        const qsizetype before = reloads().size();
        atReload(2, [&] { folder.write("Discard.txt", "; refused\n" + refused); });

        runUnattended();

        EXPECT_EQ(reloads().size() - before, c.reloads);
        EXPECT_EQ(folder.read("Discard.txt"), c.givenBack + "; refused\n" + refused);
        EXPECT_EQ(backupLog(), QStringList({"IniRecover", c.error, "EndRecover"}));
        EXPECT_FALSE(workFileLeft());
        EXPECT_FALSE(Terminating());
    }
}

// The operator's stop of a run that empties its file: what was not offered
// yet goes back to the file.
TEST_F(Recovery, StoppedRunGivesBackTheLinesNotProcessed)
{
    folder.write("Other.txt", "1," + today + "\n2," + today + "\n3," + today + "\n4," + today + "\n");
    tRecoveryRun run({folder.file("Other.txt"), true, std::nullopt});
    run.TakeSource();
    EXPECT_FALSE(QFileInfo::exists(folder.file("Other.txt")));
    atReload(2, [&run] { run.RequestStop(); });

    runToEnd(run);

    EXPECT_EQ(run.CurrentState(), tRecoveryRun::State::Stopped);
    EXPECT_EQ(run.Processed(), 2);
    EXPECT_EQ(reloads(), QStringList({"1 " + today, "2 " + today}));
    EXPECT_EQ(folder.read("Other.txt"), "3," + today + "\n4," + today + "\n");
    EXPECT_FALSE(workFileLeft());
}

// A kill leaves the files as they are at that moment: at the next start each
// line is filed or back in the discard file, and only the one the library
// was filing when the program died is offered twice.
TEST_F(Recovery, AKilledRunLeavesEveryLineFiledOrInTheDiscardFile)
{
    QByteArray lines;
    for (int i = 1; i <= 5; ++i)
        lines += QByteArray::number(i) + "," + today + "\n";
    folder.write("Discard.txt", lines);
    QByteArray workAtKill;
    std::optional<QByteArray> discardAtKill;
    atReload(3, [&] {
        workAtKill = folder.read("Quor00x.tmp");
        if (QFileInfo::exists(discard()))
            discardAtKill = folder.read("Discard.txt");
    });
    runUnattended();
    ASSERT_FALSE(workAtKill.isEmpty());
    EXPECT_FALSE(discardAtKill);

    folder.write("Quor00x.tmp", workAtKill);
    QFile::remove(discard());
    const tLeftoverResult leftover = RestoreInterruptedRecovery();

    EXPECT_EQ(leftover.outcome, tLeftover::Restored);
    EXPECT_EQ(leftover.text, discard());
    EXPECT_EQ(folder.read("Discard.txt"), "3," + today + "\n4," + today + "\n5," + today + "\n");
    EXPECT_FALSE(workFileLeft());
}

// A kill after the work file was written but before the lines left the
// source: the source still holds them all and the work file just goes.
TEST_F(Recovery, AKillBeforeTheSourceWasEmptiedLeavesItAsItWas)
{
    const QByteArray lines = "1," + today + "\n2," + today + "\n";
    folder.write("Discard.txt", lines);
    QByteArray work;
    {
        tRecoveryRun run({discard(), true, std::nullopt});
        run.TakeSource();
        work = folder.read("Quor00x.tmp");
    }
    // The disk at the kill, and a clocking the library discarded since.
    folder.write("Quor00x.tmp", work);
    folder.write("Discard.txt", lines + "3," + today + "\n");

    EXPECT_EQ(RestoreInterruptedRecovery().outcome, tLeftover::None);
    EXPECT_EQ(folder.read("Discard.txt"), lines + "3," + today + "\n");
    EXPECT_FALSE(workFileLeft());
}

TEST_F(Recovery, AWorkFileWithoutItsHeadingGoesBackWholeToTheDiscardFile)
{
    folder.write("Quor00x.tmp", "1," + today + "\n");
    folder.write("Discard.txt", "2," + today + "\n");

    EXPECT_EQ(RestoreInterruptedRecovery().outcome, tLeftover::Restored);
    EXPECT_EQ(folder.read("Discard.txt"), "1," + today + "\n2," + today + "\n");
    EXPECT_FALSE(workFileLeft());
}

// Lines that cannot go back stay in the work file, the unattended run stops
// the program, and the next start gives them back.
TEST_F(Recovery, LinesThatCannotGoBackStayInTheWorkFileForTheNextStart)
{
    folder.write("Discard.txt", "1," + today + "\n2;" + today + "\n");
    // Where the discard file was, something that is no file.
    atReload(1, [&] { QDir().mkdir(discard()); });

    runUnattended();

    EXPECT_TRUE(workFileLeft());
    const QStringList log = backupLog();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[1], QStringLiteral("NoSepar 2"));
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("RecovNotRestored ") + RecoveryWorkFileName())) << log[2].toStdString();
    EXPECT_TRUE(Terminating());
    EXPECT_EQ(op->messages, QStringList({QStringLiteral("RecoverErr")}));
    SetTerminating(false);

    QDir().rmdir(discard());
    EXPECT_TRUE(RestoreInterruptedRecoveryLogged());
    EXPECT_EQ(folder.read("Discard.txt"), "2;" + today + "\n");
    EXPECT_EQ(backupLog().last(), QStringLiteral("RecovRestored ") + discard());
}

// With a filter every line that passes is recovered whatever its age; the
// backup file is never emptied, and another file keeps what the filter left
// out, each comment with its line.
TEST_F(Recovery, FilteredRunsRecoverWhatPassesAndLeaveTheRest)
{
    tRecoveryFilter terminal2;
    terminal2.fromTerm = terminal2.toTerm = 2;
    const QByteArray other = "5," + Clocking(1, kToday - 30) + "\n; why\n6," + tooOld.mid(0, 1) + "2"
        + tooOld.mid(2) + "\n; why not\n7," + today + "\n";
    folder.write("Backup.txt", other);
    folder.write("Other.txt", other);

    tRecoveryRun fromBackup({folder.file("Backup.txt"), false, terminal2});
    fromBackup.TakeSource();
    runToEnd(fromBackup);
    tRecoveryRun fromOther({folder.file("Other.txt"), true, terminal2});
    fromOther.TakeSource();
    runToEnd(fromOther);

    const QString offered = QStringLiteral("6 ") + tooOld.mid(0, 1) + "2" + tooOld.mid(2);
    EXPECT_EQ(reloads(), QStringList({offered, offered}));
    EXPECT_EQ(folder.read("Backup.txt"), other);
    EXPECT_EQ(folder.read("Other.txt"), "5," + Clocking(1, kToday - 30) + "\n; why not\n7," + today + "\n");
    EXPECT_FALSE(QFileInfo::exists(folder.file("BackupLog.Log")));
}

// The operator's edited lines replace those the window showed; the source
// keeps what the filter left out and what the library added since.
TEST_F(Recovery, EditedLinesAreRecoveredAndTheSourceKeepsTheRest)
{
    tRecoveryFilter terminal1;
    terminal1.fromTerm = terminal1.toTerm = 1;
    const QByteArray terminal2Line = "6,02" + today.mid(2) + "\n";
    folder.write("Discard.txt", "5," + today + "\n" + terminal2Line);
    const tRecoveryJob job{discard(), true, terminal1};
    const tEditableLines loaded = LoadEditableLines(job);
    EXPECT_EQ(loaded.text, QString::fromLatin1("5," + today + "\n"));
    QFile appended(discard());
    ASSERT_TRUE(appended.open(QIODevice::Append));
    appended.write("7," + later + "\n");
    appended.close();

    tRecoveryRun run(job);
    run.TakeEditedLines(QStringLiteral("5,") + QString::fromLatin1(weekAgo), loaded);
    EXPECT_EQ(folder.read("Discard.txt"), terminal2Line + "7," + later + "\n");
    runToEnd(run);

    EXPECT_EQ(reloads(), QStringList({"5 " + weekAgo}));
    EXPECT_EQ(folder.read("Discard.txt"), terminal2Line + "7," + later + "\n");
}

TEST_F(Recovery, WhatCannotBeTakenLeavesTheSourceAsItWas)
{
    EXPECT_THROW(tRecoveryRun({discard(), true, std::nullopt}).TakeSource(), tMsgError);

    folder.write("Quor00x.tmp", "1," + today + "\n");
    try {
        tRecoveryRun({RecoveryWorkFileName(), true, std::nullopt}).TakeSource();
        ADD_FAILURE() << "the work file was taken as a source";
    } catch (const tMsgError& error) {
        EXPECT_EQ(error.Text(), QStringLiteral("RecovWorkSource"));
    }
    EXPECT_EQ(folder.read("Quor00x.tmp"), "1," + today + "\n");

    folder.write("Other.txt", "1," + today + "\nno comma\n");
    tRecoveryFilter all;
    try {
        tRecoveryRun({folder.file("Other.txt"), true, all}).TakeSource();
        ADD_FAILURE() << "a line without a comma was taken";
    } catch (const tMsgError& error) {
        EXPECT_EQ(error.Text(), QStringLiteral("NoSepar 2"));
    }
    EXPECT_EQ(folder.read("Other.txt"), "1," + today + "\nno comma\n");
    // The next run gave the leftover work file back to the discard file first.
    EXPECT_EQ(folder.read("Discard.txt"), "1," + today + "\n");
    EXPECT_FALSE(workFileLeft());
}

TEST_F(Recovery, UnattendedRunWithoutADiscardFileOrWhileAnotherRunsDoesNothingMore)
{
    runUnattended();
    EXPECT_EQ(backupLog(), QStringList({"IniRecover", "RecovNotFound", "EndRecover"}));

    QFile::remove(folder.file("BackupLog.Log"));
    folder.write("Discard.txt", "1," + today + "\n");
    {
        const tRecoveryClaim manual;
        runUnattended();
    }
    EXPECT_FALSE(QFileInfo::exists(folder.file("BackupLog.Log")));
    EXPECT_TRUE(reloads().isEmpty());
}

// Armed while the clock is outside the recovery minute, the check runs at the
// first tick inside it, once; the first minute after start does not count.
TEST_F(Recovery, AutomaticRecoveryRunsOnceADayInItsMinute)
{
    Options().RecoverTime = platform::EncodeTime(2, 0, 0);
    tAutoRecovery recovery;
    auto tickAt = [&recovery](platform::tDateTime moment) {
        platform::Clock::Freeze(moment);
        recovery.Tick();
        while (recovery.Running())
            QCoreApplication::processEvents();
    };
    auto runs = [this] { return backupLog().count(QStringLiteral("IniRecover")); };

    Options().AutoRecover = true;
    tickAt(kToday + platform::EncodeTime(2, 0, 10));
    EXPECT_EQ(runs(), 0);
    tickAt(kToday + platform::EncodeTime(2, 1, 0));
    tickAt(kToday + 1 + platform::EncodeTime(2, 0, 0));
    tickAt(kToday + 1 + platform::EncodeTime(2, 0, 1));
    EXPECT_EQ(runs(), 1);

    Options().AutoRecover = false;
    tickAt(kToday + 1 + platform::EncodeTime(23, 0, 0));
    tickAt(kToday + 2 + platform::EncodeTime(2, 0, 0));
    EXPECT_EQ(runs(), 1);
}

// The program ending during an unattended run gives back what is left.
TEST_F(Recovery, StoppingTheAutomaticRecoveryGivesBackWhatIsLeft)
{
    folder.write("Discard.txt", "1," + today + "\n2," + today + "\n");
    {
        tAutoRecovery recovery;
        recovery.Run();
        ASSERT_TRUE(recovery.Running());
    }
    EXPECT_EQ(folder.read("Discard.txt"), "1," + today + "\n2," + today + "\n");
    EXPECT_FALSE(workFileLeft());
    EXPECT_EQ(backupLog(), QStringList({"IniRecover", "ProcOk 0", "EndRecover"}));
}

} // namespace
