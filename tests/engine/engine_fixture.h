#pragma once

#include "app/command_line.h"
#include "config/messages.h"
#include "config/options.h"
#include "engine/serial_line.h"
#include "engine/timer_manager.h"
#include "log/event_log.h"
#include "model/net.h"

#include "engine/memory_comm.h"
#include "engine/script_terminal.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The letters that end a reply.
inline tCharSet Ends(const char* letters)
{
    tCharSet set;
    for (const char* c = letters; *c; ++c)
        set.set(static_cast<uint8_t>(*c));
    return set;
}

// A program folder with the delivered catalogue and default options, a timer
// manager ticked by hand (200 ms a tick), in-memory serial ports, every event
// of the log recorded, and a root that reports when acquisition stopped.
class EngineTest : public ::testing::Test {
public:
    static constexpr int kTickMs = 200;

    EngineTest()
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        Options().LogToFileLevel = 3;
        Options().LogToCircularLevel = 0;
        Options().LogToScreenLevel = 0;
        fLibraryLog = SetApplicationLog([this](int32_t elementNo, const QString& text) {
            events << QStringLiteral("%1 %2").arg(elementNo).arg(text);
        });
        fSwitches = Switches();
        Switches() = CommandLineSwitches();
        CreateTimerManager(300, kTickMs, tTickSource::Manual);
        fFactory = SetCommFactory([this] {
            auto port = std::make_unique<tMemoryComm>();
            ports.push_back(port.get());
            return port;
        });
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        root->SetAcquisitionStoppedHandler([this] {
            journal << QStringLiteral("acquisition stopped");
            events << QStringLiteral("acquisition stopped");
        });
        SetNetRoot(std::move(root));
    }

    ~EngineTest() override
    {
        FreeNetRoot();
        SetCommFactory(std::move(fFactory));
        FreeTimerManager();
        Switches() = fSwitches;
        SetApplicationLog(std::move(fLibraryLog));
        DoneMessages();
    }

    // A serial line on port number lineNo (counted from 0) under the root,
    // with terminals of the given addresses numbered 10 + address.
    template <class Line = tSerialLine>
    Line* AddLine(int32_t id, int lineNo, std::initializer_list<int> addresses)
    {
        auto line = std::make_unique<Line>(NetRoot(), id, QStringLiteral("Line"), QStringLiteral("COM"));
        line->fLineNo = lineNo;
        for (int address : addresses)
            line->AddChild(std::make_unique<tScriptTerminal>(line.get(), 10 * id + address, address, journal));
        Line* raw = line.get();
        NetRoot()->AddChild(std::move(line));
        return raw;
    }

    static tMemoryComm& Port(tSerialLine* line) { return static_cast<tMemoryComm&>(*line->fPort); }
    static tScriptTerminal& Terminal(tSerialLine* line, int index)
    {
        return static_cast<tScriptTerminal&>(*line->fChildren.At(index));
    }

    // Moves virtual time on by whole ticks, delivering the timer messages.
    static void Tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            TimerManager()->OnTick();
            QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
        }
    }
    static void Wait(int ms) { Tick(ms / kTickMs); }

    QStringList TakeJournal() { return std::exchange(journal, QStringList()); }
    QStringList TakeEvents() { return std::exchange(events, QStringList()); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    QStringList journal;
    QStringList events;
    std::vector<tMemoryComm*> ports;

private:
    tApplicationLog fLibraryLog;
    CommandLineSwitches fSwitches;
    tCommFactory fFactory;
};
