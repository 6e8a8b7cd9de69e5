#pragma once

#include "config/options.h"
#include "log/circular_log.h"
#include "log/event_log.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

#include <gmock/gmock.h>

// A fresh installation with the delivered catalogues, an opened circular log,
// the screen as the log window starts it, and every application-log call
// recorded.
class LogFixture : public ::testing::Test {
protected:
    struct AppLogCall {
        int32_t elementNo;
        QString text;
        bool operator==(const AppLogCall&) const = default;
    };

    void SetUp() override
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        Thresholds(0, 0, 0);
        SetScreenLogging(true);
        SetDisplayMode(tDisplayMode::Hexadecimal);
        SetFilterAll(true);
        SetFilterList(QString());
        libraryLog = SetApplicationLog([this](int32_t elementNo, const QString& text) {
            QMutexLocker lock(&appLogMutex);
            appLog.push_back({elementNo, text});
        });
        ASSERT_TRUE(OpenCircularLog());
        Screen();
    }

    void TearDown() override
    {
        SetApplicationLog(std::move(libraryLog));
        Thresholds(0, 0, 0);
        Screen();
    }

    static void Thresholds(uint8_t circular, uint8_t application, uint8_t screen)
    {
        Options().LogToCircularLevel = circular;
        Options().LogToFileLevel = application;
        Options().LogToScreenLevel = screen;
    }

    // The lines the screen received since the last call, after the main
    // thread has run what the buffer posted.
    QStringList Screen()
    {
        QCoreApplication::processEvents();
        QStringList lines = op->logLines;
        op->logLines.clear();
        return lines;
    }

    QByteArray LogFile() const { return folder.read(QStringLiteral("Quorvin.Log")); }

    // The 76 characters of record k of the circular file.
    QByteArray Record(int k) const { return LogFile().mid(k * circular::kRecordSize, circular::kTextSize); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    QMutex appLogMutex;
    std::vector<AppLogCall> appLog;
    tApplicationLog libraryLog;
};
