/*
 * Test fixture for the LK8800 network tests. Each test gets a temporary program folder with the
 * message catalogue, the options, a scripted interface library and a log collector that records
 * every event. It also gets a manual timer manager and a card-access factory that serves a shared
 * simulated card. Tests open the card with OpenCard, build lines and terminals under the network,
 * Start the tree and step the task with RunUntil, and inspect the card through Report,
 * CardTerminal and the library's Test entry points. The destructor frees the tree before the card
 * and undoes the global settings.
 */
#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "engine/card_access.h"
#include "engine/card_frames.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/lk_task.h"
#include "engine/terminal.h"
#include "engine/timer_manager.h"
#include "log/event_log.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/clock.h"
#include "quorvin/card_port.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The simulated card as the task's worker sees it.
class SimCardPort final : public platform::tCardPort {
public:
    explicit SimCardPort(QuorvinCardPort* card) : fCard(card) {}
    // Passes the port number through unchanged, so any value or error the simulator returns
    // reaches the exchange as is.
    int32_t Read(uint16_t port) override { return QuorvinCardRead(fCard, port); }
    int32_t Write(uint16_t port, uint8_t value) override { return QuorvinCardWrite(fCard, port, value); }

private:
    // Not owned: the fixture's card member owns the simulated card and outlives the tree that uses
    // this port.
    QuorvinCardPort* fCard;
};

// Card time moves one millisecond at each pause of the exchange and never
// otherwise, so every wait of the exchange ends without sleeping.
class StepClock final : public tCardClock {
public:
    int64_t NowMs() override { return fMs; }
    void Pause() override { ++fMs; }

private:
    // Atomic, so the count can be advanced and read safely from different threads.
    std::atomic<int64_t> fMs{0};
};

// Deleter that lets unique_ptr close simulated cards.
struct CloseSimCard {
    void operator()(QuorvinCardPort* card) const { QuorvinCardClose(card); }
};

// A network card numbered 1 under the root, its card simulated, the delivered
// catalogue, the delivery tests' scripted interface library, every event of
// the log recorded and the task's timers ticked by hand.
class CardTest : public ::testing::Test {
protected:
    // The timer manager's tick period; each manual OnTick stands for this many milliseconds.
    static constexpr int kTickMs = 200;

    CardTest()
    {
        // The catalogue has to be installed and loaded before the options and the network elements
        // that use Msg texts.
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        // Sets the log level and clears the log actions after reading the options, so the options
        // file cannot change them.
        Options().LogToFileLevel = 3;
        Options().LogAction.clear();
        QFile::copy(QStringLiteral(QUORVIN_SCRIPTED_LIBRARY), folder.file(QStringLiteral("Scripted.so")));
        Options().DllName = QStringLiteral("Scripted.dll");
        EXPECT_TRUE(LoadInterfaceLibrary());
        // The previous log sink is kept for the destructor; each event is stored as "elementNo
        // text", the form that Logged and NetworkEvent compare against.
        fLibraryLog = SetApplicationLog([this](int32_t elementNo, const QString& text) {
            events << QStringLiteral("%1 %2").arg(elementNo).arg(text);
        });
        // Saves the process-wide switches and resets them to defaults for the test.
        fSwitches = Switches();
        Switches() = CommandLineSwitches();
        // Manual ticks mean the task's timers advance only when RunUntil calls OnTick.
        CreateTimerManager(300, kTickMs, tTickSource::Manual);
        // Every open is recorded in opened. Without an opened card the port is null with a
        // refusal; otherwise each open gets a new port over the same card and a new StepClock
        // starting at zero.
        fFactory = SetCardAccessFactory([this](int cardNo) -> tCardAccess {
            opened << cardNo;
            if (!card)
                return {nullptr, nullptr, QStringLiteral("no card here")};
            return {std::make_unique<SimCardPort>(card.get()), std::make_unique<StepClock>(), {}};
        });
        // The root is element 0, and the network under it is element 1, the number that prefixes
        // its log events.
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        root->SetAcquisitionStoppedHandler([this] { events << QStringLiteral("acquisition stopped"); });
        auto made = std::make_unique<tLk8800>(root.get(), 1, QStringLiteral("Card"), QStringLiteral("LK8800"));
        network = made.get();
        root->AddChild(std::move(made));
        SetNetRoot(std::move(root));
    }

    ~CardTest() override
    {
        // The network's worker uses the card: the tree goes first.
        FreeNetRoot();
        // The card is closed only after the tree, and with it the worker, is gone.
        card.reset();
        platform::Clock::UseSystemTime();
        // The globals are restored roughly in the reverse order of their setup.
        SetCardAccessFactory(std::move(fFactory));
        FreeTimerManager();
        Switches() = fSwitches;
        SetApplicationLog(std::move(fLibraryLog));
        FreeInterfaceLibrary();
        DoneMessages();
    }

    void OpenCard(const QByteArray& setup)
    {
        char error[QUORVIN_CARD_ERROR_SIZE];
        // On failure, ASSERT_TRUE leaves only this helper, so callers continue with a null card.
        card.reset(QuorvinCardOpen(setup.constData(), error, sizeof error));
        ASSERT_TRUE(card) << error;
    }

    void Configure(const QByteArray& setup)
    {
        char error[QUORVIN_CARD_ERROR_SIZE];
        // A return of 0 means the running card accepted the new setup.
        ASSERT_EQ(QuorvinCardSimConfigure(card.get(), setup.constData(), error, sizeof error), 0) << error;
    }

    // The worker may change the card between two looks: asked again until it fits.
    QJsonObject Report() const
    {
        QByteArray text(4096, '\0');
        for (;;) {
            // The returned length is the report's full size; when it is not below the buffer size,
            // the buffer is grown to twice that length, so a 5000-byte report grows 4096 to 10000.
            const uint32_t length = QuorvinCardSimReport(card.get(), text.data(), uint32_t(text.size()));
            if (length < uint32_t(text.size()))
                return QJsonDocument::fromJson(text.left(length)).object();
            text.resize(qsizetype(length) * 2);
        }
    }

    // The terminal's entry in the card's report.
    QJsonObject CardTerminal(int line, int address) const
    {
        for (const QJsonValue& t : Report()["terminals"].toArray()) {
            if (t["line"].toInt() == line && t["terminal"].toInt() == address)
                return t.toObject();
        }
        // An empty object when the card lists no such terminal, so field lookups on it give
        // defaults.
        return {};
    }

    // Adds a line under the network with the given card line number; the network owns it, and the
    // returned pointer lives as long as the tree.
    tLine* AddLine(int32_t id, int lineNo)
    {
        auto made = std::make_unique<tLine>(network, id, QStringLiteral("Line"), QStringLiteral("LINE"));
        made->fLineNo = lineNo;
        tLine* line = made.get();
        network->AddChild(std::move(made));
        return line;
    }

    // Adds a terminal with its address and compression flag under the given line, which owns it.
    tTerminal* AddTerminal(tElement* line, int32_t id, int address, bool compressed = false)
    {
        auto made = std::make_unique<tTerminal>(line, id, QStringLiteral("T%1").arg(id), QStringLiteral("GENERIC"));
        made->fAddress = address;
        made->fCompressed = compressed;
        tTerminal* terminal = made.get();
        line->AddChild(std::move(made));
        return terminal;
    }

    tLkTask& Task() const { return *network->fTask; }
    // Nothing queued but the poll under way.
    bool Quiet() const
    {
        const auto& queue = Task().fQueue;
        // Empty, or holding only a single poll of the copy or auxiliary buffer.
        return queue.empty()
            || (queue.size() == 1
                && (queue.front()->fCode == card_frames::kPollCopy
                    || queue.front()->fCode == card_frames::kPollAuxiliary));
    }
    void Start() const { NetRoot()->Start(); }

    // Lets the task work until done holds: the card's turns are awaited as
    // they come back from the worker, the task's rests are ticked away. False
    // when the task has nothing more to do, or after maxTurns steps.
    bool RunUntil(const std::function<bool()>& done, int maxTurns = 20000)
    {
        for (int turn = 0; turn < maxTurns; ++turn) {
            if (done())
                return true;
            switch (Task().State()) {
            // A resting task waits on its timer, so one manual tick is given and only the timer
            // messages it posted are delivered.
            case tLkState::Resting:
                TimerManager()->OnTick();
                QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
                break;
            case tLkState::TestingCard:
            case tLkState::Exchanging:
                // Blocks until the worker posts the turn's result back to the task.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                break;
            // These states do not change on their own, so looping further would not help.
            case tLkState::NotStarted:
            case tLkState::NoCard:
            case tLkState::Stopped:
                return done();
            }
        }
        return done();
    }

    bool Logged(const QString& text) const { return events.contains(text); }
    qsizetype Count(const QString& text) const { return events.count(text); }
    // An event of the network, as the log records it.
    QString NetworkEvent(const char* key) const { return QStringLiteral("1 ") + Msg(QString::fromLatin1(key)); }

    // Looks up a symbol in the scripted library already loaded by LoadInterfaceLibrary.
    // RTLD_NOLOAD never loads it again, and dlclose only returns the reference this dlopen took.
    // The result is null when the library is not loaded or the symbol is missing.
    template <typename Fn>
    Fn LibraryEntry(const char* name) const
    {
        void* handle =
            dlopen(QFile::encodeName(folder.file(QStringLiteral("Scripted.so"))).constData(), RTLD_NOW | RTLD_NOLOAD);
        void* entry = handle ? dlsym(handle, name) : nullptr;
        if (handle)
            dlclose(handle);
        return reinterpret_cast<Fn>(entry);
    }
    void ScriptResults(std::vector<int32_t> results) const
    {
        // Passes the results to the library's TestScript entry as a pointer and a count.
        LibraryEntry<void (*)(const int32_t*, int)>("TestScript")(results.data(), static_cast<int>(results.size()));
    }
    void ScriptAnswer(const char* text) const { LibraryEntry<void (*)(const char*)>("TestAnswer")(text); }
    // The library's calls after its start.
    QStringList LibraryCalls() const
    {
        const QString calls = QString::fromUtf8(LibraryEntry<const char* (*)()>("TestCalls")());
        // The call log is separated by semicolons, and empty parts are skipped.
        QStringList list = calls.split(u';', Qt::SkipEmptyParts);
        // Drops the first recorded call; Qt requires the list to be non-empty here.
        list.removeFirst();
        return list;
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    // Null until OpenCard; while it is null the factory refuses every open.
    std::unique_ptr<QuorvinCardPort, CloseSimCard> card;
    tLk8800* network = nullptr;
    QStringList events;
    // Card numbers in the order the factory was asked for them.
    QList<int> opened;

private:
    // Previous global values saved by the constructor and put back by the destructor.
    tApplicationLog fLibraryLog;
    CommandLineSwitches fSwitches;
    tCardAccessFactory fFactory;
};
