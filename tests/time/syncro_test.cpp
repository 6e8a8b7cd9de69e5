/*
 * Tests the serial clock synchronizer through the SyncTest fixture. Each test starts it with
 * option lines, then drives a reading either by RequestNow or by letting the frozen clock reach
 * the daily Time with Seconds. The poll byte is then taken from the simulated port, and a reply is
 * fed in with Arrive. An accepted telegram sets the PC clock through the fixture's recording
 * setter and may request time sending from the probe terminal. A refused one leaves the message
 * key of the failing check in the log, in Settings().Result and in the options file. Port opening,
 * retries, the once-a-day logging and how settings are read and saved are covered as well.
 */
#include "config/formatting.h"
#include "time/time_services.h"

#include "sync_fixture.h"

#include <QTimeZone>

namespace {

using platform::tDateTime;

// tDateTime counts days, as At adds EncodeDate and EncodeTime and the boundary table uses 1.0 /
// 86400 for a second, so a minute is 1/1440 of a day.
constexpr tDateTime kMinute = 1.0 / 1440;

// The text form stored in LastReceived and passed to SyncOk. Comparing these strings compares at
// whole seconds, so values that differ below that precision still match.
QString Moment(tDateTime value)
{
    return FormatDate(value) + u' ' + FormatTime(value);
}

// position is 1-based, so With(t, 28, "#") overwrites zero-based byte 27. replace writes
// bytes.size() bytes in place and keeps the length. The telegram parameter is a copy, so the
// caller's array is unchanged.
QByteArray With(QByteArray telegram, int position, const QByteArray& bytes)
{
    return telegram.replace(position - 1, bytes.size(), bytes);
}

// Every row names its format explicitly, because with no such line the synchronizer defaults to
// Orolo3000, as the settings test shows.
QByteArray FormatSection(tTelegramFormat format)
{
    return format == tTelegramFormat::Orolo3000 ? "Orolo3000=1\r\n" : "Orolo3000=0\r\n";
}

// One telegram of the simulated clock, made for two minutes after the PC's
// time, and what the synchronizer makes of it: the key of the check that
// refuses it, or none when it is accepted.
struct TelegramRow {
    tTelegramFormat format;
    tTelegramFault fault;
    // Message key expected both as the last log entry and as Result.
    const char* key;
    // Whether SyncLeapSecond appears anywhere in the log. Only the Standard leap-second row sets
    // it.
    bool leapSecondLogged = false;
};

class TelegramChecks : public SyncTest, public ::testing::WithParamInterface<TelegramRow> {};

TEST_P(TelegramChecks, EachFaultIsRefusedWithItsKeyAndLeavesThePcClockAlone)
{
    const TelegramRow& row = GetParam();
    // UpdatePc=1 and SendToterminals=1 make an accepted telegram both set the PC clock and reach
    // the terminal, which the None rows check through pcClockSettings and probe->timeRequests.
    Start(FormatSection(row.format) + "UpdatePc=1\r\nSendToterminals=1\r\n");
    syncro->StartSync();
    syncro->RequestNow();
    // The poll byte depends on the format: "?" for Standard, "." for Orolo3000.
    EXPECT_EQ(port->TakeWritten(), row.format == tTelegramFormat::Standard ? "?" : ".");
    // Two minutes ahead lies inside the 15-minute tolerance, so only the injected fault can cause
    // a refusal. An accepted row moves the PC clock forward by those two minutes.
    const tDateTime clockTime = platform::Clock::Now() + 2 * kMinute;
    port->Arrive(::Telegram(row.format, platform::ToQDateTime(clockTime), row.fault));
    // Silence, and a telegram that never ends, wait for the reply timer.
    if (syncro->State() == tSyncState::AwaitingReply)
        ExpireReply();
    // The reading was asked for by hand, so no row ends in AwaitingRetry, whatever the fault.
    EXPECT_EQ(syncro->State(), tSyncState::Idle);

    const QStringList logged = Logged();
    ASSERT_FALSE(logged.isEmpty());
    // The poll is logged before any verdict on the reply.
    EXPECT_EQ(logged.first(), Msg("SyncPoll"));
    EXPECT_EQ(logged.contains(Msg("SyncLeapSecond")), row.leapSecondLogged) << logged.join(u'|').toStdString();
    if (!row.key) {
        const QString received = Moment(clockTime);
        EXPECT_EQ(logged.last(), MsgFormat("SyncOk", {received}));
        EXPECT_EQ(syncro->Settings().Result, MsgFormat("SyncOk", {received}));
        EXPECT_EQ(syncro->Settings().LastReceived, received);
        ASSERT_FALSE(pcClockSettings.empty());
        // The fixture's setter freezes the clock at the value it is given, so after acceptance Now
        // shows the received moment.
        EXPECT_EQ(Moment(platform::Clock::Now()), received);
        EXPECT_EQ(probe->timeRequests, 1);
        // The accepted reading with SendToterminals also records the current minute of day as the
        // last send minute.
        EXPECT_EQ(TimeSending().lastSendMinute, MinuteOfDay(platform::Clock::Now()));
        return;
    }
    EXPECT_EQ(logged.last(), Msg(QString::fromLatin1(row.key))) << logged.join(u'|').toStdString();
    EXPECT_EQ(syncro->Settings().Result, Msg(QString::fromLatin1(row.key)));
    // OptionsValue reads the options file, so the refusal is persisted and not only held in
    // memory.
    EXPECT_EQ(OptionsValue("Result"), Msg(QString::fromLatin1(row.key)));
    EXPECT_TRUE(syncro->Settings().LastReceived.isEmpty());
    EXPECT_TRUE(pcClockSettings.empty());
    EXPECT_EQ(probe->timeRequests, 0);
}

// FaultName may contain '-', which gtest does not accept in parameter names, so it is removed.
std::string RowName(const ::testing::TestParamInfo<TelegramRow>& info)
{
    QString name = (info.param.format == tTelegramFormat::Standard ? QStringLiteral("Standard_")
                                                                     : QStringLiteral("Orolo3000_"))
        + FaultName(info.param.fault);
    return name.remove(u'-').toStdString();
}

// Orolo3000 has no Summer, NoStx, BadFlag or Discontinuity row, and its NoEtx fault is refused as
// SyncNoFormat instead of SyncNoEtx. Length and Noise both end in SyncNoLength in either format.
INSTANTIATE_TEST_SUITE_P(
    BothFormats, TelegramChecks,
    ::testing::Values(
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::None, nullptr},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Summer, nullptr},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Length, "SyncNoLength"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Noise, "SyncNoLength"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::NoStx, "SyncNoStx"},
        // Judged when the reply timer runs out: whole, but without its end byte.
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::NoEtx, "SyncNoEtx"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::NotSynchronised, "SyncNoSync"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::BadFlag, "SyncNoMesz"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Discontinuity, "SyncDiscontinuity"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::InvalidDate, "SyncInvalidDate"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Yesterday, "SyncDateDifferent"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::LeapSecond, "SyncInvalidTime", true},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Tolerance, "SyncTollerance"},
        TelegramRow{tTelegramFormat::Standard, tTelegramFault::Silence, "SyncTimeout"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::None, nullptr},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::Length, "SyncNoLength"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::Noise, "SyncNoLength"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::NoEtx, "SyncNoFormat"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::NotSynchronised, "SyncNoSync"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::InvalidDate, "SyncInvalidDate"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::Yesterday, "SyncDateDifferent"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::LeapSecond, "SyncInvalidTime"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::Tolerance, "SyncTollerance"},
        TelegramRow{tTelegramFormat::Orolo3000, tTelegramFault::Silence, "SyncTimeout"}),
    RowName);

// Telegrams changed by hand where the simulator has no fault for the case,
// read while the PC's clock shows pcTime.
TEST_F(SyncTest, BoundariesOfDateTimeToleranceAndSynchronisation)
{
    struct Row {
        const char* what;
        tTelegramFormat format;
        tDateTime pcTime;
        tDateTime clockTime;
        // Position and bytes written over the clock's telegram (none at 0).
        int position;
        QByteArray bytes;
        // Extra option lines appended after UpdatePc=1, such as Tollerance=0 or IgnoreNoSyncro=1.
        QByteArray section;
        const char* key;
    };
    const tDateTime pc = At(2026, 6, 15, 10, 0, 0);
    // The tolerance is inclusive. Exactly 15 minutes ahead or behind is accepted, and 15 minutes
    // plus 1/86400 of a day is refused. Across midnight, 23:59:58 against 00:00:01 is only three
    // seconds apart yet is refused because the dates differ. Status '#' at position 28 and
    // synchronisation "000" at 33 pass only with IgnoreNoSyncro=1, while "1x0" is refused even
    // then.
    const Row rows[] = {
        {"exactly the tolerance ahead", tTelegramFormat::Standard, pc, pc + 15 * kMinute, 0, {}, {}, nullptr},
        {"exactly the tolerance behind", tTelegramFormat::Orolo3000, pc, pc - 15 * kMinute, 0, {}, {}, nullptr},
        {"a second beyond it", tTelegramFormat::Standard, pc, pc + 15 * kMinute + 1.0 / 86400, 0, {}, {},
         "SyncTollerance"},
        {"16 minutes behind", tTelegramFormat::Orolo3000, pc, pc - 16 * kMinute, 0, {}, {}, "SyncTollerance"},
        {"no tolerance at all", tTelegramFormat::Standard, pc, pc, 0, {}, "Tollerance=0\r\n", nullptr},
        {"tomorrow's first second before midnight", tTelegramFormat::Standard, At(2026, 6, 15, 23, 59, 58),
         At(2026, 6, 16, 0, 0, 1), 0, {}, {}, "SyncDateDifferent"},
        {"yesterday's last second after midnight", tTelegramFormat::Orolo3000, At(2026, 6, 16, 0, 0, 2),
         At(2026, 6, 15, 23, 59, 59), 0, {}, {}, "SyncDateDifferent"},
        {"year 97 is not this century's today", tTelegramFormat::Standard, pc, pc, 10, "97", {}, "SyncDateDifferent"},
        {"year 05 is 2005", tTelegramFormat::Standard, At(2005, 6, 15, 10, 0, 0), At(2005, 6, 15, 10, 0, 0), 0, {},
         {}, nullptr},
        {"status '#' refused", tTelegramFormat::Standard, pc, pc, 28, "#", {}, "SyncNoSync"},
        {"status '#' taken when told to", tTelegramFormat::Standard, pc, pc, 28, "#", "IgnoreNoSyncro=1\r\n",
         nullptr},
        {"synchronisation 000 taken when told to", tTelegramFormat::Orolo3000, pc, pc, 33, "000",
         "IgnoreNoSyncro=1\r\n", nullptr},
        {"synchronisation that is no number", tTelegramFormat::Orolo3000, pc, pc, 33, "1x0", {}, "SyncNoSync"},
        {"a fixed character", tTelegramFormat::Standard, pc, pc, 17, "V", {}, "SyncNoFormat"},
        {"hour 24", tTelegramFormat::Orolo3000, pc, pc, 12, "24", {}, "SyncInvalidTime"},
        {"a month that is no number", tTelegramFormat::Standard, pc, pc, 7, "1a", {}, "SyncInvalidDate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Frozen again for each row, because an accepted earlier row has moved the clock through
        // the setter.
        platform::Clock::Freeze(row.pcTime);
        // Cleared per row so the empty check at the refusal branch concerns this row only.
        pcClockSettings.clear();
        Start(FormatSection(row.format) + "UpdatePc=1\r\n" + row.section);
        syncro->StartSync();
        syncro->RequestNow();
        // Built without a fault, then patched by With where the row gives a position.
        QByteArray telegram = Telegram(row.format, platform::ToQDateTime(row.clockTime));
        if (row.position > 0)
            telegram = With(telegram, row.position, row.bytes);
        port->Arrive(telegram);
        // No ExpireReply here: every row is settled by the arrival alone.
        EXPECT_EQ(syncro->State(), tSyncState::Idle);
        if (row.key) {
            EXPECT_EQ(syncro->Settings().Result, Msg(QString::fromLatin1(row.key)));
            EXPECT_TRUE(pcClockSettings.empty());
        } else {
            EXPECT_EQ(syncro->Settings().LastReceived, Moment(row.clockTime));
            EXPECT_EQ(Moment(platform::Clock::Now()), Moment(row.clockTime));
        }
    }
}

// The daily reading of a clock that never answers: "Retry" polls "Interval"
// minutes apart, each one logged and timed out, then nothing more that day.
TEST_F(SyncTest, ASilentClockIsPolledRetryTimesIntervalApartThenLeftForTheDay)
{
    // Thirty seconds before the daily Time of 22:00:00.
    platform::Clock::Freeze(At(2026, 6, 15, 21, 59, 30));
    Start("Time=22:00:00\r\nRetry=3\r\nInterval=1\r\n");
    syncro->StartSync();
    std::vector<QString> polls;
    // One-second steps through an hour, recording the clock time of each poll the port receives.
    for (int second = 0; second < 3600; ++second) {
        Seconds(1);
        if (!port->TakeWritten().isEmpty())
            polls.push_back(FormatTime(platform::Clock::Now()));
    }
    // Retry=3 gives exactly three polls, each 63 seconds after the one before, and none for the
    // rest of the hour.
    EXPECT_EQ(polls, (std::vector<QString>{"22:00:03", "22:01:06", "22:02:09"}));
    EXPECT_EQ(Logged(), (QStringList{Msg("SyncPoll"), Msg("SyncTimeout"), Msg("SyncPoll"), Msg("SyncTimeout"),
                                     Msg("SyncPoll"), Msg("SyncTimeout")}));
    // The persisted result is that of the last attempt.
    EXPECT_EQ(OptionsValue("Result"), Msg("SyncTimeout"));

    // The next day's minute starts a new reading with its attempts.
    platform::Clock::Freeze(At(2026, 6, 16, 21, 59, 50));
    // Twenty seconds from 21:59:50 cross 22:00:00, so the next day's reading polls with the
    // default Orolo3000 byte.
    Seconds(20);
    EXPECT_EQ(port->TakeWritten(), ".");
}

TEST_F(SyncTest, AFailedAttemptIsTriedAgainAndASuccessEndsTheDaysReading)
{
    platform::Clock::Freeze(At(2026, 6, 15, 21, 59, 58));
    Start("Orolo3000=0\r\nTime=22:00:00\r\nRetry=3\r\nInterval=2\r\n");
    syncro->StartSync();
    // From 21:59:58, eleven seconds are enough for the 22:00 poll to be written.
    Seconds(11);
    ASSERT_EQ(port->TakeWritten(), "?");
    port->Arrive(Telegram(tTelegramFormat::Standard, tTelegramFault::BadFlag));
    // A refusal of a scheduled reading waits for a retry instead of ending the day.
    EXPECT_EQ(syncro->State(), tSyncState::AwaitingRetry);
    // Interval=2 means 120 seconds are not yet enough; the retry poll comes one second later.
    Seconds(120);
    EXPECT_TRUE(port->TakeWritten().isEmpty());
    Seconds(1);
    ASSERT_EQ(port->TakeWritten(), "?");
    port->Arrive(Telegram(tTelegramFormat::Standard));
    EXPECT_EQ(syncro->State(), tSyncState::Idle);
    EXPECT_EQ(syncro->Settings().Result, MsgFormat("SyncOk", {syncro->Settings().LastReceived}));

    // Not again in the minute of the success, nor later that day.
    platform::Clock::Freeze(At(2026, 6, 15, 22, 0, 0));
    // Starting again at 22:00:00, ten minutes cover the daily minute itself and the retry span
    // after it.
    Seconds(600);
    EXPECT_TRUE(port->TakeWritten().isEmpty());
}

TEST_F(SyncTest, AManualReadingThatFailsStartsNoRetries)
{
    Start("Retry=3\r\n");
    syncro->StartSync();
    syncro->RequestNow();
    EXPECT_EQ(port->TakeWritten(), ".");
    // Ten minutes cover the reply timeout and the time retries would take if a manual reading
    // started them.
    Seconds(600);
    EXPECT_TRUE(port->TakeWritten().isEmpty());
    EXPECT_EQ(syncro->State(), tSyncState::Idle);
    EXPECT_EQ(Logged(), (QStringList{Msg("SyncPoll"), Msg("SyncTimeout")}));
}

// Bytes that come while no reading is under way are not part of the next
// telegram; a flood is judged without waiting for the reply timer.
TEST_F(SyncTest, OnlyBytesAnsweringAPollMakeATelegram)
{
    Start("Orolo3000=0\r\n");
    syncro->StartSync();
    // Had these bytes been kept, they would precede the telegram and the reading would not end in
    // SyncOk.
    port->Arrive("\x7f noise before any poll");
    syncro->RequestNow();
    port->Arrive(Telegram(tTelegramFormat::Standard));
    EXPECT_EQ(syncro->Settings().Result, MsgFormat("SyncOk", {syncro->Settings().LastReceived}));

    syncro->RequestNow();
    // 300 bytes are refused as SyncNoLength at once, leaving Idle without waiting for the reply
    // timer.
    port->Arrive(QByteArray(300, '#'));
    EXPECT_EQ(syncro->State(), tSyncState::Idle);
    EXPECT_EQ(syncro->Settings().Result, Msg("SyncNoLength"));
    // The rest of the flood arrives after the reading: dropped.
    port->Arrive(Telegram(tTelegramFormat::Standard));
    EXPECT_EQ(syncro->Settings().Result, Msg("SyncNoLength"));
}

// Without the privilege to set the clock the reading is not reported as a
// success: "Result" says why, and the log says it once a day.
TEST_F(SyncTest, APcClockThatCannotBeSetIsRecordedAndLoggedOnceADay)
{
    // The refusal text is expected as the parameter of SyncPcNotSet in both Result and the log.
    clockRefusal = QStringLiteral("Operation not permitted");
    Start("Orolo3000=0\r\nUpdatePc=1\r\nSendToterminals=1\r\n");
    syncro->StartSync();
    const QString notSet = MsgFormat("SyncPcNotSet", {clockRefusal});
    for (int reading = 0; reading < 2; ++reading) {
        syncro->RequestNow();
        port->Arrive(Telegram(tTelegramFormat::Standard));
        EXPECT_EQ(syncro->Settings().Result, notSet);
        EXPECT_EQ(OptionsValue("Result"), notSet);
        // LastReceived is still stored. Since the clock was not set, Now remains the telegram's
        // moment.
        EXPECT_EQ(OptionsValue("LastReceived"), Moment(platform::Clock::Now()));
        // Counted per reading: logged at the first refusal and not at the second on the same day.
        EXPECT_EQ(Logged().count(notSet), reading == 0 ? 1 : 0);
    }
    // Advance takes seconds, so this moves one whole day and the refusal is logged once again.
    platform::Clock::Advance(86400);
    syncro->RequestNow();
    port->Arrive(Telegram(tTelegramFormat::Standard));
    EXPECT_EQ(Logged().count(notSet), 1);
    EXPECT_TRUE(pcClockSettings.empty());
}

TEST_F(SyncTest, SettingsReadWithTheirDefaultsAndAreWrittenWhole)
{
    // Port=9, Speed=7, Tollerance=-1, Retry=0, Interval=31 and Time=25:00 are each replaced by 1,
    // 6, 15, 3, 1 and 22:00:00, while Result is kept as written.
    folder.write(QStringLiteral("Quorvin.Ini"), "[Synchronizer]\r\nPort=9\r\nSpeed=7\r\nTollerance=-1\r\nRetry=0\r\n"
                                                "Interval=31\r\nTime=25:00\r\nResult=old\r\n");
    // Constructed directly, without Start, so only the file written above is read.
    syncro = std::make_unique<tSyncro>();
    const tSyncSettings& s = syncro->Settings();
    // Defaults for keys absent from the file: only Orolo3000 and SendToterminals are on.
    EXPECT_FALSE(s.UseSynchro);
    EXPECT_TRUE(s.Orolo3000);
    EXPECT_FALSE(s.IgnoreNoSyncro);
    EXPECT_FALSE(s.UpdatePc);
    EXPECT_TRUE(s.SendToterminals);
    EXPECT_EQ(FormatTime(s.Time), QStringLiteral("22:00:00"));
    EXPECT_EQ((std::vector<int>{s.Port, s.Speed, s.Tollerance, s.Retry, s.Interval}),
              (std::vector<int>{1, 6, 15, 3, 1}));
    EXPECT_EQ(s.Result, QStringLiteral("old"));

    // Switched on without option "Clock", it is written as it takes effect: off.
    syncro->Settings().UseSynchro = true;
    // Changed in memory only until the save below.
    syncro->Settings().Port = 4;
    Options().Clock = false;
    // Every key is written, in a fixed order, including LastReceived with an empty value.
    // UseSynchro is saved as 0 because option Clock is off.
    ASSERT_TRUE(syncro->SaveSyncSettings());
    const QByteArray written = folder.read(QStringLiteral("Quorvin.Ini"));
    EXPECT_TRUE(written.contains("[Synchronizer]\r\nPort=4\r\nSpeed=6\r\nTollerance=15\r\nRetry=3\r\nInterval=1\r\n"
                                 "Time=22:00:00\r\nResult=old\r\nUseSynchro=0\r\nOrolo3000=1\r\nIgnoreNoSyncro=0\r\n"
                                 "UpdatePc=0\r\nSendToterminals=1\r\nLastReceived=\r\n"))
        << written.toStdString();
}

TEST_F(SyncTest, ThePortOpensAtStartOnlyWhenTheSynchronizerWorks)
{
    // With Clock off the synchronizer does not work, so StartSync leaves the port closed.
    Options().Clock = false;
    Start("Port=3\r\nSpeed=4\r\n");
    syncro->StartSync();
    EXPECT_FALSE(syncro->PortOpen());
    syncro->SyncTick();
    syncro->RequestNow();
    // Switched off, a reading asked for finds no port rather than waiting for a reply.
    EXPECT_EQ(syncro->Settings().Result, MsgFormat("SyncOpenErr", {3}));

    Options().Clock = true;
    // StartSync again with Clock on opens Com3. Speed=4 gives 2400 baud with 8 data bits, no
    // parity and one stop bit.
    syncro->StartSync();
    ASSERT_TRUE(syncro->PortOpen());
    EXPECT_EQ(port->openedDevices, QStringList{QStringLiteral("Com3")});
    EXPECT_EQ(port->BaudRate(), TBaudRate::cbr2400);
    EXPECT_EQ(port->Databits(), TDatabits::da8);
    EXPECT_EQ(port->Parity(), TParity::paNone);
    EXPECT_EQ(port->Stopbits(), TStopbits::sb10);
}

TEST_F(SyncTest, APortThatWillNotOpenLeavesThePreviousOneOpen)
{
    Start("Port=1\r\n");
    syncro->StartSync();
    port->refusedDevices << QStringLiteral("Com5");
    // OpenPort reports the refusal by throwing tSyncException with SyncOpenErr for port 5.
    try {
        syncro->OpenPort(5, 6);
        ADD_FAILURE() << "opened a refused port";
    } catch (const tSyncException& error) {
        EXPECT_EQ(error.Text(), MsgFormat("SyncOpenErr", {5}));
    }
    EXPECT_TRUE(syncro->PortOpen());
    EXPECT_EQ(port->DeviceName(), QStringLiteral("Com1"));
    // Com1 appears twice, once at StartSync and once more around the refused attempt, and it is
    // still the open device.
    EXPECT_EQ(port->openedDevices, (QStringList{"Com1", "Com1"}));

    // The port already open only takes the new speed.
    syncro->OpenPort(1, 0);
    EXPECT_EQ(port->openedDevices.size(), 2);
    EXPECT_EQ(port->BaudRate(), TBaudRate::cbr110);
}

TEST_F(SyncTest, AStartThatCannotOpenThePortRaisesSyncOpenErr)
{
    Start("Port=2\r\n");
    port->refusedDevices << QStringLiteral("Com2");
    // The first open at StartSync throws and leaves no port open.
    EXPECT_THROW(syncro->StartSync(), tSyncException);
    EXPECT_FALSE(syncro->PortOpen());
    EXPECT_TRUE(port->openedDevices.isEmpty());
}

// A port that went away (a USB adapter pulled out) is opened again at the next
// poll; when it cannot be, the attempt fails at once and is retried.
TEST_F(SyncTest, ALostPortIsOpenedAgainAtTheNextPoll)
{
    platform::Clock::Freeze(At(2026, 6, 15, 21, 59, 58));
    Start("Time=22:00:00\r\nRetry=2\r\n");
    syncro->StartSync();
    // The device is lost and cannot be reopened, so the 22:00 poll fails at its reopening.
    port->LoseDevice();
    port->refusedDevices << QStringLiteral("Com1");
    Seconds(11);
    // The open failure ends the attempt at once, with no reply wait, and a retry is scheduled.
    EXPECT_EQ(syncro->State(), tSyncState::AwaitingRetry);
    EXPECT_EQ(syncro->Settings().Result, MsgFormat("SyncOpenErr", {1}));
    port->refusedDevices.clear();
    // The default Interval of one minute passes, and the retry reopens Com1 and polls.
    Seconds(61);
    EXPECT_TRUE(syncro->PortOpen());
    EXPECT_EQ(port->TakeWritten(), ".");
    EXPECT_EQ(syncro->State(), tSyncState::AwaitingReply);
}

} // namespace
