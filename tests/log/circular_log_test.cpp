/*
 * Tests the circular log, a file of fixed 78-byte records whose first record is a header
 * "First,Next" and whose other records form a ring of 5000 slots. Padded and FullFile build
 * records and whole files in that layout, so the tests compare file bytes directly. They cover
 * writing and wrapping, reopening an existing file, setting a damaged file aside, and reading
 * across the wrap or up to the end of a short file. They also cover how a failed open or write is
 * reported: once, by the main thread, after the event.
 */
#include "log_fixture.h"

#include "config/formatting.h"
#include "config/messages.h"
#include "platform/clock.h"

#include <QThread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

QByteArray Padded(const QByteArray& text)
{
    // 76 characters of text filled with dots, plus CR LF, make one 78-byte record.
    return text + QByteArray(circular::kTextSize - text.size(), '.') + "\r\n";
}

// A file whose ring is full: header "First,Next", slot k reads "slot k".
QByteArray FullFile(int first, int next, int slotCount = circular::kCapacity)
{
    // Record 0 is the header; slots 1 to slotCount follow, and FullFile(1, 4996, 4995) builds a
    // file that has not yet filled the ring.
    QByteArray file = Padded(QByteArray::number(first) + ',' + QByteArray::number(next));
    for (int k = 1; k <= slotCount; ++k)
        file += Padded("slot " + QByteArray::number(k));
    return file;
}

using CircularLog = LogFixture;

TEST_F(CircularLog, NewFileHoldsOnlyTheHeaderAndTheFirstWriteFillsSlotOne)
{
    // A new file is the header alone, with First and Next both 1.
    EXPECT_EQ(LogFile(), Padded("1,1"));
    EXPECT_EQ(CircularFirst(), 1);
    EXPECT_EQ(CircularNext(), 1);

    platform::Clock::Freeze(platform::EncodeDateTime({2024, 3, 5}, {14, 7, 9}));
    CircularWrite(42, QStringLiteral("Timbratura salvata"));
    // The clock is released right after the write so later tests see real time.
    platform::Clock::UseSystemTime();

    const QByteArray file = LogFile();
    ASSERT_EQ(file.size(), 2 * circular::kRecordSize);
    EXPECT_EQ(file.left(circular::kRecordSize), Padded("1,2"));
    // The slot number is left-aligned in five characters, then the date and time, then the event
    // code in six characters, then the text and a trailing blank.
    EXPECT_EQ(file.mid(circular::kRecordSize), Padded("1    05/03/2024 14:07:09 42    Timbratura salvata "));
}

TEST_F(CircularLog, SlotTextLeavesOutTheTimeAtMidnightAndIsCutTo76Characters)
{
    const auto bytes = [](const tCircularRecord& record) { return QByteArray(record.data(), record.size()); };
    const platform::tDateTime midnight = platform::EncodeDate(2024, 12, 31);
    // At exactly midnight the time is left out, so the code follows the date directly.
    EXPECT_EQ(bytes(CircularSlotRecord(17, midnight, -3, u"x")), Padded("17   31/12/2024 -3    x "));

    const QString longText(200, u'z');
    // midnight + 0.5 is half a day later, hence 12:00:00; the 200-character text is cut so the
    // slot still ends in CR LF.
    const QByteArray slot = bytes(CircularSlotRecord(4999, midnight + 0.5, 123456, longText));
    EXPECT_TRUE(slot.startsWith("4999 31/12/2024 12:00:00 123456zzz"));
    EXPECT_TRUE(slot.endsWith("zz\r\n"));

    CircularWrite(1, longText);
    const QByteArray record = LogFile().mid(circular::kRecordSize);
    EXPECT_EQ(record.size(), circular::kRecordSize);
    EXPECT_TRUE(record.endsWith("zz\r\n"));
}

// A record must stay one line of 78 bytes: line breaks inside an event (raw
// line data in character mode) become blanks and every character one byte.
TEST_F(CircularLog, RecordsStayOneLineOf78Bytes)
{
    CircularWrite(1, QStringLiteral("a\r\nb è € c"));

    const QByteArray record = LogFile().mid(circular::kRecordSize);
    ASSERT_EQ(record.size(), circular::kRecordSize);
    // CR and LF each become a blank, è becomes the single Latin-1 byte 0xE8, and €, which has no
    // Latin-1 byte, becomes '?'.
    EXPECT_TRUE(record.contains("a  b \xE8 ? c ")) << record.constData();
    EXPECT_EQ(record.count('\n'), 1);
    EXPECT_THAT(ReadCircular(1, 1), ElementsAre(QString::fromLatin1(record.left(circular::kTextSize))));
}

TEST_F(CircularLog, TheRingMovesFirstOnceNextCatchesUp)
{
    for (int i = 0; i < circular::kCapacity - 1; ++i)
        CircularWrite(1, QStringLiteral("e"));
    // After 4999 writes, Next points at slot 5000 and First is still 1.
    EXPECT_EQ(Record(0), Padded("1,5000").left(circular::kTextSize));

    CircularWrite(1, QStringLiteral("e"));
    // The 5000th write fills slot 5000 and wraps Next to 1, where it meets First, so First moves
    // on to 2; the file stops growing at the header plus 5000 records.
    EXPECT_EQ(Record(0), Padded("2,1").left(circular::kTextSize));
    EXPECT_EQ(LogFile().size(), (circular::kCapacity + 1) * circular::kRecordSize);

    CircularWrite(1, QStringLiteral("giro"));
    // The next write overwrites slot 1, so Next becomes 2 and First moves to 3.
    EXPECT_EQ(Record(0), Padded("3,2").left(circular::kTextSize));
    EXPECT_TRUE(Record(1).startsWith("1    ")) << Record(1).constData();
    EXPECT_TRUE(Record(1).contains(" giro ")) << Record(1).constData();
    EXPECT_EQ(LogFile().size(), (circular::kCapacity + 1) * circular::kRecordSize);
}

TEST_F(CircularLog, AnExistingFileGoesOnWhereItsHeaderSays)
{
    folder.write(QStringLiteral("Quorvin.Log"), FullFile(4998, 4997));
    ASSERT_TRUE(OpenCircularLog());
    EXPECT_EQ(CircularFirst(), 4998);
    EXPECT_EQ(CircularNext(), 4997);

    CircularWrite(7, QStringLiteral("dopo"));

    // The write goes to slot 4997; Next becomes 4998, catches First, and pushes it to 4999, while
    // slot 4998 keeps its old text.
    EXPECT_EQ(Record(0), Padded("4999,4998").left(circular::kTextSize));
    EXPECT_TRUE(Record(4997).startsWith("4997 ")) << Record(4997).constData();
    EXPECT_EQ(Record(4998), Padded("slot 4998").left(circular::kTextSize));
}

// A damaged log must not keep an unattended monitor from starting: it is kept
// under another name, and a fresh ring starts with a note about it.
TEST_F(CircularLog, ADamagedFileIsKeptAsideAndANewRingStarts)
{
    QByteArray random(3000, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919) % 251);
    // Among them: an empty file, a short one, a header without a comma or a second number, one
    // that is not a number, a First of 0, a Next of 5001 (one past the capacity), an unpadded
    // header, and the generated bytes.
    const QByteArray damaged[] = {"", "abc", Padded("5"), Padded("5,"), Padded("x,3"), Padded("0,3"),
                                  Padded("1,5001"), "12,7", random};
    platform::Clock::Freeze(platform::EncodeDateTime({2026, 12, 13}, {9, 30, 0}));
    for (const QByteArray& content : damaged) {
        // Each case starts from an empty folder so that no copy set aside by the case before can
        // match.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        folder.write(QStringLiteral("Quorvin.Log"), content);
        op->messages.clear();
        ASSERT_TRUE(OpenCircularLog()) << content.toHex().constData();
        EXPECT_TRUE(CircularUsable());
        EXPECT_THAT(op->messages, IsEmpty());
        EXPECT_EQ(folder.read(QStringLiteral("Quorvin.Log.damaged-20261213-093000")), content);
        // The new ring holds two records, the note and the name of the copy set aside, so the
        // header reads 1,3.
        EXPECT_EQ(Record(0), Padded("1,3").left(circular::kTextSize));
        EXPECT_TRUE(Record(1).contains(Msg("LogDamaged").toLatin1())) << Record(1).constData();
        EXPECT_TRUE(Record(2).contains("Quorvin.Log.damaged-20261213-093000")) << Record(2).constData();
    }
    platform::Clock::UseSystemTime();
}

TEST_F(CircularLog, AFileThatCannotBeCreatedStopsTheStartWithTheSystemsReason)
{
    QFile::remove(folder.file(QStringLiteral("Quorvin.Log")));
    // A directory under the log's name makes the file impossible to create.
    ASSERT_TRUE(QDir().mkdir(folder.file(QStringLiteral("Quorvin.Log"))));

    EXPECT_FALSE(OpenCircularLog());
    ASSERT_THAT(op->messages, SizeIs(1));
    EXPECT_TRUE(op->messages[0].startsWith(Msg("LogInvalid"))) << op->messages[0].toStdString();
    // More than 20 characters beyond the LogInvalid text show that the system's reason is
    // appended.
    EXPECT_GT(op->messages[0].size(), Msg("LogInvalid").size() + 20) << "the reason follows";
}

TEST_F(CircularLog, ReadingWrapsFromTheLastSlotToTheFirst)
{
    folder.write(QStringLiteral("Quorvin.Log"), FullFile(2, 1));
    ASSERT_TRUE(OpenCircularLog());

    // Slots 4990 to 5000 give eleven lines, then slots 1 to 9 the remaining nine.
    const QStringList lines = ReadCircular(4990, 20);
    ASSERT_THAT(lines, SizeIs(20));
    EXPECT_EQ(lines[0], QString::fromLatin1(Padded("slot 4990").left(circular::kTextSize)));
    EXPECT_EQ(lines[10], QString::fromLatin1(Padded("slot 5000").left(circular::kTextSize)));
    EXPECT_EQ(lines[11], QString::fromLatin1(Padded("slot 1").left(circular::kTextSize)));
    EXPECT_EQ(lines[19], QString::fromLatin1(Padded("slot 9").left(circular::kTextSize)));
}

TEST_F(CircularLog, ReadingStopsQuietlyWhereAYoungFileEnds)
{
    folder.write(QStringLiteral("Quorvin.Log"), FullFile(1, 4996, 4995));
    ASSERT_TRUE(OpenCircularLog());

    const QStringList lines = ReadCircular(4990, 20);
    // The file has only 4995 slots, so reading from 4990 yields 4990 to 4995, six lines, without
    // any message.
    ASSERT_THAT(lines, SizeIs(6));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("slot 4995.")));
    EXPECT_THAT(op->messages, IsEmpty());
}

// /dev/full accepts the open and refuses every byte: a disk that fills up
// under a running program.
TEST_F(CircularLog, AWriteFailureIsShownOnceAndTheFileIsLeftAloneAfterwards)
{
    Thresholds(3, 3, 3);
    const QString path = folder.file(QStringLiteral("Quorvin.Log"));
    ASSERT_TRUE(QFile::remove(path));
    // The log path now points to /dev/full.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));

    LogEvent(LogLevel::Error, 1, QStringLiteral("primo"));
    LogEvent(LogLevel::Error, 1, QStringLiteral("secondo"));

    EXPECT_THAT(Screen(), SizeIs(2));
    // Two failing events give one message for the operator: the ErLog1 and ErLog3 texts joined by
    // CR LF.
    EXPECT_THAT(op->messages, ElementsAre(Msg("ErLog1") + QStringLiteral("\r\n") + Msg("ErLog3")));
    EXPECT_FALSE(CircularUsable());
    EXPECT_THAT(appLog, SizeIs(2));

    ASSERT_TRUE(QFile::remove(path));
    // A good file put back is not used again: terzo is not written, a read returns nothing, and no
    // second message appears.
    folder.write(QStringLiteral("Quorvin.Log"), Padded("1,1"));
    LogEvent(LogLevel::Error, 1, QStringLiteral("terzo"));
    EXPECT_EQ(LogFile(), Padded("1,1"));
    EXPECT_THAT(ReadCircular(1, 1), IsEmpty());
    QCoreApplication::processEvents();
    EXPECT_THAT(op->messages, SizeIs(1));
}

TEST_F(CircularLog, AFileThatVanishedFailsTheOpenOfTheNextWriteOrRead)
{
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("Quorvin.Log"))));

    EXPECT_THAT(ReadCircular(1, 5), IsEmpty());
    CircularWrite(1, QStringLiteral("perso"));
    QCoreApplication::processEvents();

    // The read and the write together give one message, and the failed open does not create the
    // file again.
    EXPECT_THAT(op->messages, ElementsAre(Msg("ErLog2") + QStringLiteral("\r\n") + Msg("ErLog3")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Quorvin.Log"))));
}

// The failure message waits for the operator without the log lock: the event
// that failed completes first, and threads that log meanwhile are not held
// up by a box nobody closes. The main thread shows it, whoever failed.
TEST_F(CircularLog, AFailureIsShownByTheMainThreadAfterTheEvent)
{
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("Quorvin.Log"))));
    std::unique_ptr<QThread> worker(QThread::create([] { CircularWrite(1, QStringLiteral("x")); }));
    worker->start();
    worker->wait();
    // The worker has finished, yet nothing is shown until the main thread processes its events.
    EXPECT_THAT(op->messages, IsEmpty());
    EXPECT_FALSE(CircularUsable());

    QCoreApplication::processEvents();
    EXPECT_THAT(op->messages, ElementsAre(Msg("ErLog2") + QStringLiteral("\r\n") + Msg("ErLog3")));
}

TEST(CircularSlots, ArithmeticWrapsAroundTheRing)
{
    struct Case {
        int result;
        int expected;
    };
    // Example: SlotsBack(3, 20) is 3 − 20 = −17, plus 5000 = 4983; SlotsBack(5, 5000) goes one
    // whole turn back to 5, and SlotsAhead(7, 0) stays on 7.
    const Case cases[] = {
        {NextSlot(1), 2},          {NextSlot(4999), 5000},    {NextSlot(5000), 1},
        {SlotsBack(1, 1), 5000},   {SlotsBack(10, 10), 5000}, {SlotsBack(10, 9), 1},
        {SlotsBack(3, 20), 4983},  {SlotsAhead(5000, 1), 1},  {SlotsAhead(4990, 10), 5000},
        {SlotsAhead(4990, 11), 1}, {SlotsAhead(7, 0), 7},     {SlotsBack(5, 5000), 5},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].result, cases[i].expected) << "case " << i;
    EXPECT_EQ(CircularCapacity(), 5000);
}

} // namespace
