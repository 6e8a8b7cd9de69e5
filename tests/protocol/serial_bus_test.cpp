#include "memory_bus.h"
#include "protocol_fixture.h"

#include "engine/serial_line.h"

#include <QRegularExpression>

#include <map>
#include <optional>

namespace {

struct BusCase {
    const char* name;
    QStringList faults;
    // Every clocking gets an answer from the library, shown on the terminal
    // for 200 ms: these runs hold fewer clockings.
    bool answers;
    // A lost "e" after a shown message makes the monitor show it again.
    bool messagesRepeat = false;
};

// A serial line on a simulated bus in memory, on the test's clock: terminal 1,
// terminal 2 with compressed payloads, concentrator 3 with sub-terminals 1 and
// 2. Element numbers are 11, 12, 13, 131 and 132; one clocking has a "z" in it.
class SerialBus : public ProtocolTest, public ::testing::WithParamInterface<BusCase> {
protected:
    SerialBus()
    {
        NetRoot()->DeleteChild(line);
        line = nullptr;
        NetRoot()->SetAcquisitionStoppedHandler([this] { stopped = true; });
    }
    ~SerialBus() override { FreeNetRoot(); }

    void build()
    {
        auto made = std::make_unique<tSerialLine>(NetRoot(), 10, QStringLiteral("bus"), QStringLiteral("COM"));
        tSerialLine* serial = made.get();
        serial->fLineNo = 0;
        serial->fSpeed = 9600;
        serial->fParity = u'N';
        serial->fDataBits = 8;
        serial->fPauseTime = 5;
        serial->fDataTime = 200;
        serial->fEotTime = 100;
        serial->fInterval = 100;
        NetRoot()->AddChild(std::move(made));
        addTerminal(serial, 11, 1);
        addTerminal(serial, 12, 2)->fCompressed = true;
        tTalon* head = addTerminal<tTalon>(serial, 13, 3);
        addTerminal(head, 131, 1);
        addTerminal(head, 132, 2);
    }

    bool stopped = false;
    // Outlives the line, whose port holds on to it until the tree is freed.
    std::optional<tMemoryBus> bus;
};

int32_t ElementOf(const QJsonObject& acknowledged)
{
    const int terminal = acknowledged["terminal"].toInt();
    const int sub = acknowledged["sub"].toInt();
    return sub < 0 ? 10 + terminal : 10 * (10 + terminal) + sub;
}

} // namespace

TEST_P(SerialBus, EveryClockingReachesTheLibraryOnceUnderItsTerminal)
{
    folder.write(QStringLiteral("zclocking.txt"), "1 0100z001240309080101\n");
    const int each = GetParam().answers ? 4 : 17;
    const int total = 5 * each + 1;
    tMemoryBus& sim = bus.emplace(QStringList{"--terminal", QStringLiteral("1:%1").arg(each), "--terminal",
                               QStringLiteral("2:%1:c").arg(each), "--terminal",
                               QStringLiteral("3:%1/1:%1/2:%1").arg(each), "--clockings",
                               folder.file("zclocking.txt")}
                       + GetParam().faults,
                   folder.file(QStringLiteral("report.jsonl")));
    ASSERT_TRUE(sim.Valid()) << sim.Error().toStdString();
    build();
    if (GetParam().answers)
        scriptAnswer("THANKS");

    NetRoot()->PrepareStart();
    NetRoot()->Start();
    const bool collected = sim.AdvanceUntil(
        [&] {
            const QJsonObject report = sim.Report();
            return report["remaining"].toInt(-1) == 0
                && (!GetParam().answers || report["messages"].toArray().size() >= total);
        },
        15 * 60 * 1000);
    NetRoot()->Stop();
    ASSERT_TRUE(sim.AdvanceUntil([&] { return stopped; }, 60 * 1000));
    ASSERT_TRUE(collected) << QJsonDocument(sim.Report()).toJson().toStdString();

    // What the library was given, record by record.
    std::map<QString, QStringList> saved;
    static const QRegularExpression save(QStringLiteral("^Save (\\d+) (.*)$"));
    for (const QString& call : libraryCalls().split(u';', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = save.match(call);
        ASSERT_TRUE(m.hasMatch()) << call.toStdString();
        saved[m.captured(2)] << m.captured(1);
    }
    const QJsonObject report = sim.Report();
    const QJsonArray acknowledged = report["acknowledged"].toArray();
    EXPECT_EQ(acknowledged.size(), total);
    EXPECT_EQ(saved.size(), size_t(acknowledged.size()));
    for (const QJsonValue& value : acknowledged) {
        const QJsonObject a = value.toObject();
        const QString record = a["record"].toString();
        EXPECT_EQ(saved[record], QStringList{QString::number(ElementOf(a))}) << record.toStdString();
    }
    if (GetParam().answers) {
        if (!GetParam().messagesRepeat) {
            EXPECT_EQ(report["messages"].toArray().size(), total);
        }
        for (const QJsonValue& value : report["messages"].toArray())
            EXPECT_EQ(value.toObject()["text"].toString(), QStringLiteral("HANKS")) << "the first byte is the code";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialBus,
    ::testing::Values(BusCase{"clean", {}, false}, BusCase{"answersShown", {}, true},
                      BusCase{"badChecks", {"--bad-check", "3"}, false},
                      BusCase{"noReplies", {"--no-reply", "4"}, false},
                      BusCase{"terminalsFailing", {"--no-reply", "20", "--no-reply-burst", "3"}, false},
                      BusCase{"garbage", {"--garbage", "2"}, false},
                      // Far longer than any frame, never ended: cut, judged bad, asked again.
                      BusCase{"floods", {"--flood", "3"}, false},
                      // Later than the reply time-out: the answer belongs to a request that is over.
                      BusCase{"lateReplies", {"--late", "5", "--late-ms", "400"}, false},
                      // A terminal that gives up the bus only after its turn is over: its
                      // frame arrives while the next terminal is asked.
                      BusCase{"staleAnswers", {"--stale", "5", "--late-ms", "700"}, false},
                      BusCase{"shortFrames", {"--short", "4"}, false},
                      BusCase{"lostBytes", {"--lose-byte", "3"}, false},
                      BusCase{"statusNothingNow", {"--status-z", "-1"}, false},
                      BusCase{"busyDisplays", {"--busy", "2"}, true},
                      BusCase{"everything",
                              {"--bad-check", "7", "--no-reply", "11", "--garbage", "5", "--late", "13",
                               "--late-ms", "300", "--short", "17", "--lose-byte", "19", "--status-z", "2"},
                              true, true}),
    [](const auto& info) { return std::string(info.param.name); });
