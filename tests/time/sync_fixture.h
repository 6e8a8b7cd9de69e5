#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "engine/port_factory.h"
#include "engine/timer_manager.h"
#include "log/event_log.h"
#include "model/net.h"
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "time/syncro.h"
#include "time/time_services.h"

#include "engine/memory_comm.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"
#include "time_fixture.h"

#include "radio_telegram.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The radio clock's port in memory; the devices named refuse to open.
class RadioPort : public tMemoryComm {
public:
    QStringList refusedDevices;

protected:
    void DoOpen() override
    {
        if (refusedDevices.contains(DeviceName()))
            throw ECommError(QStringLiteral("No such file or directory"), 2);
        tMemoryComm::DoOpen();
    }
};

// A program folder with the delivered catalogue and option "Clock" on, a
// timer manager ticked by hand, the radio clock's port in memory, a tree with
// one terminal, a frozen clock, and a PC clock that moves that frozen clock
// (or refuses, with the reason in clockRefusal) and remembers every setting.
class SyncTest : public ::testing::Test {
protected:
    static constexpr int kTickMs = 200;

    SyncTest()
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        Options().Clock = true;
        SetScreenLogging(true);
        TimeSending() = {};
        // Lines earlier tests left in the log buffer are not this test's.
        DrainLogBuffer();
        op->logLines.clear();
        CreateTimerManager(300, kTickMs, tTickSource::Manual);
        fFactory = SetCommFactory([this] {
            auto created = std::make_unique<RadioPort>();
            port = created.get();
            return created;
        });
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        auto terminal = std::make_unique<ProbeTerminal>(root.get(), 1);
        probe = terminal.get();
        root->AddChild(std::move(terminal));
        SetNetRoot(std::move(root));
        platform::Clock::Freeze(At(2026, 6, 15, 10, 0, 0));
        fSetter = platform::ReplaceLocalClockSetter([this](platform::tDateTime value, QString& refusal) {
            if (!clockRefusal.isEmpty()) {
                refusal = clockRefusal;
                return false;
            }
            pcClockSettings.push_back(value);
            platform::Clock::Freeze(value);
            return true;
        });
    }

    ~SyncTest() override
    {
        syncro.reset();
        platform::ReplaceLocalClockSetter(std::move(fSetter));
        platform::Clock::UseSystemTime();
        FreeNetRoot();
        SetCommFactory(std::move(fFactory));
        FreeTimerManager();
        DoneMessages();
        FreeOptions();
    }

    // The synchronizer as the options file's section sets it up (switched on
    // unless the section says otherwise).
    tSyncro& Start(const QByteArray& section = {})
    {
        folder.write(QStringLiteral("Quorvin.Ini"), "[Synchronizer]\r\nUseSynchro=1\r\n" + section);
        syncro = std::make_unique<tSyncro>();
        return *syncro;
    }

    // One second of the program: the clock moves, the virtual timers run, the
    // main timer ticks the synchronizer.
    void Seconds(int count)
    {
        for (int i = 0; i < count; ++i) {
            platform::Clock::Advance(1);
            RunTimers(1000);
            syncro->SyncTick();
        }
    }
    static void RunTimers(int ms)
    {
        for (int i = 0; i < ms / kTickMs; ++i) {
            TimerManager()->OnTick();
            QCoreApplication::sendPostedEvents(nullptr, tTimerMessage::MessageType());
        }
    }
    void ExpireReply() { RunTimers(tSyncro::kReplyMs); }

    // A telegram of the simulated clock for the PC's time now, or for another time.
    static QByteArray Telegram(tTelegramFormat format, tTelegramFault fault = tTelegramFault::None)
    {
        return ::Telegram(format, platform::ToQDateTime(platform::Clock::Now()), fault);
    }
    static QByteArray Telegram(tTelegramFormat format, const QDateTime& at)
    {
        return ::Telegram(format, at, tTelegramFault::None);
    }

    // The texts logged since the last call.
    QStringList Logged()
    {
        DrainLogBuffer();
        QStringList texts;
        for (const QString& line : std::exchange(op->logLines, QStringList()))
            texts << line.mid(8);
        return texts;
    }

    QString OptionsValue(const char* key) const
    {
        return ProfileDocument::Parse(folder.read(QStringLiteral("Quorvin.Ini")))
            .Value(QStringLiteral("Synchronizer"), QString::fromLatin1(key))
            .value_or(QStringLiteral("<none>"));
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    RadioPort* port = nullptr;
    ProbeTerminal* probe = nullptr;
    std::unique_ptr<tSyncro> syncro;
    std::vector<platform::tDateTime> pcClockSettings;
    QString clockRefusal;

private:
    tCommFactory fFactory;
    platform::LocalClockSetter fSetter;
};
