#pragma once

#include "engine/engine_fixture.h"
#include "remote/modem.h"
#include "remote/telephon.h"

#include <QStringList>

// Wednesday 10 June 2026, 10:00:30.
inline platform::tDateTime Wednesday(int hour = 10, int minute = 0, int second = 30)
{
    return platform::EncodeDate(2026, 6, 10) + platform::EncodeTime(hour, minute, second);
}

// A modem line 5 on port 2 (line 1) under the root, with telephone entries of
// script terminals, on an in-memory port; the clock frozen on a Wednesday.
// Retries 3, five seconds apart; the connect time-out 30 s.
class ModemTest : public EngineTest {
protected:
    static constexpr int kSecondTicks = 1000 / kTickMs;

    ModemTest()
    {
        platform::Clock::Freeze(Wednesday());
        auto line = std::make_unique<tModem>(NetRoot(), 5, QStringLiteral("Dial-up"), QStringLiteral("MODEM"));
        line->fLineNo = 1;
        line->fInitString = QStringLiteral("ATE0V1X4");
        line->fRetries = 3;
        line->fRetryInterval = 5;
        line->fConnectTimeout = 30;
        modem = line.get();
        NetRoot()->AddChild(std::move(line));
    }
    ~ModemTest() override
    {
        FreeNetRoot();
        platform::Clock::UseSystemTime();
    }

    // An entry dialling number, with script terminals of the given addresses
    // numbered 10 * id + address.
    tTelephon* AddEntry(int32_t id, const char* number, std::initializer_list<int> addresses)
    {
        auto entry = std::make_unique<tTelephon>(modem, id, QStringLiteral("Site %1").arg(id), QStringLiteral("TELEPHON"));
        entry->fNumber = QString::fromLatin1(number);
        for (int address : addresses)
            entry->AddChild(std::make_unique<tScriptTerminal>(entry.get(), 10 * id + address, address, journal));
        tTelephon* raw = entry.get();
        modem->AddChild(std::move(entry));
        modem->AfterLoad();
        return raw;
    }

    tMemoryComm& Port() { return static_cast<tMemoryComm&>(*modem->fPort); }
    static tScriptTerminal& Term(tTelephon* entry, int index)
    {
        return static_cast<tScriptTerminal&>(*entry->fChildren.At(index));
    }

    // One second of the program: the virtual timers and the main window's
    // second tick, with the clock moving on.
    void Second(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            platform::Clock::Advance(1);
            Tick(kSecondTicks);
            NetRoot()->SecondTick();
        }
    }

    // Started, with the entries to be called now: the first of them is
    // being dialled once this returns.
    void Dialling(std::initializer_list<tTelephon*> entries)
    {
        NetRoot()->Start();
        for (tTelephon* entry : entries)
            entry->Connect();
        Wait(1000);
        for (int i = 0; i < 2; ++i) {
            Port().Arrive("\r\nOK\r\n");
            Wait(1000);
        }
        ASSERT_EQ(modem->fState, ModemState::msDial);
    }

    // Started, with entry called now: the line is online once this returns.
    void CallUp(tTelephon* entry)
    {
        Dialling({entry});
        Port().Arrive("\r\nCONNECT 9600\r\n");
        Wait(1000);
        ASSERT_EQ(modem->fState, ModemState::msOnline);
    }

    // The event "5 <text of key><value>" as the modem line logs it.
    QString Logged(const char* key, const QString& value = {}) const
    {
        return QStringLiteral("5 ") + Msg(QString::fromLatin1(key)) + value;
    }
    // The modem line's own events, in order.
    QStringList ModemEvents()
    {
        QStringList mine;
        for (const QString& event : TakeEvents()) {
            if (event.startsWith(QLatin1String("5 ")))
                mine << event;
        }
        return mine;
    }

    tModem* modem = nullptr;
};
