#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "log/event_log.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

// A program folder with the delivered catalogue, and every event the channel
// logs kept as the interface library's log would get it.
class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        Options().LogToFileLevel = static_cast<uint8_t>(LogLevel::Detail);
        fPreviousLog = SetApplicationLog([this](int32_t, const QString& text) { logged << text; });
    }

    void TearDown() override
    {
        SetApplicationLog(std::move(fPreviousLog));
        FreeOptions();
    }

    // How many logged events are the key's catalogue text, whatever filled it.
    int LoggedWith(const char* key) const
    {
        QString pattern = QRegularExpression::escape(Msg(QString::fromLatin1(key)));
        pattern.replace(QRegularExpression(QStringLiteral(R"(\\%[ds])")), QStringLiteral(".*"));
        const QRegularExpression text(QRegularExpression::anchoredPattern(pattern));
        int count = 0;
        for (const QString& line : logged)
            count += text.match(line).hasMatch() ? 1 : 0;
        return count;
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    QStringList logged;

private:
    tApplicationLog fPreviousLog;
};
