/*
 * Shared setup for the time tests. It installs the message catalogue and options and builds a net
 * root with one counting terminal and a controller. It also freezes the clock and swaps in a PC
 * clock setter that records every value and freezes the clock there. TearDown restores the
 * previous setter and system time before releasing the controller, net, options and messages.
 */
#pragma once

#include "app/controller.h"
#include "config/messages.h"
#include "config/options.h"
#include "model/net.h"
#include "platform/clock.h"
#include "platform/system_clock.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A terminal that counts the requests the tree walk brings it.
class ProbeTerminal : public tElement {
public:
    ProbeTerminal(tElement* parent, int32_t id) : tElement(parent, id, QStringLiteral("probe"), QStringLiteral("TERM")) {}
    // Counts the request, then calls the base so its effects, such as fSendTime, still happen.
    void RequestSendTime() override
    {
        ++timeRequests;
        tElement::RequestSendTime();
    }
    void RequestSendLegal() override
    {
        ++legalRequests;
        tElement::RequestSendLegal();
    }
    int timeRequests = 0;
    int legalRequests = 0;
};

// Hour, minute and second default to midnight of the given day.
inline platform::tDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return platform::EncodeDate(year, month, day) + platform::EncodeTime(hour, minute, second);
}

// A program folder with the delivered catalogue, a tree with one terminal, a
// controller for the main window's marks, a frozen clock, and a PC clock that
// moves that frozen clock and remembers every setting.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        auto root = std::make_unique<tNet>(nullptr, 0, QString());
        auto terminal = std::make_unique<ProbeTerminal>(root.get(), 1);
        probe = terminal.get();
        root->AddChild(std::move(terminal));
        SetNetRoot(std::move(root));
        controller = std::make_unique<tController>();
        platform::Clock::Freeze(At(2026, 6, 15, 10, 0, 0));
        // The setter always succeeds and moves the frozen clock, so Now follows each setting. The
        // previous setter is kept for TearDown.
        previousSetter = platform::ReplaceLocalClockSetter([this](platform::tDateTime value, QString&) {
            pcClockSettings.push_back(value);
            platform::Clock::Freeze(value);
            return true;
        });
    }
    void TearDown() override
    {
        platform::ReplaceLocalClockSetter(previousSetter);
        platform::Clock::UseSystemTime();
        controller.reset();
        FreeNetRoot();
        FreeOptions();
        DoneMessages();
    }

    QByteArray optionsFile() const { return folder.read(QStringLiteral("Quorvin.Ini")); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    std::unique_ptr<tController> controller;
    // Not owned: the net root owns the terminal.
    ProbeTerminal* probe = nullptr;
    std::vector<platform::tDateTime> pcClockSettings;
    platform::LocalClockSetter previousSetter;
};
