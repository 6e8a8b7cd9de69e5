/*
 * Checks how the sibling programs are found in the program folder and started. A missing Marlo
 * stays silent, while a file that cannot be started, or a missing SendPgm, gives a named message
 * to the operator. An executable SendPgm script is shown to really run.
 */
#include "app/sibling_programs.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

TEST(SiblingPrograms, LaunchFailuresAreNamedAndAMissingMarloIsSilent)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;

    // With an empty folder, Marlo counts as unavailable, and launching it must show the operator
    // nothing.
    EXPECT_FALSE(MarloAvailable());
    LaunchMarlo();
    EXPECT_TRUE(op->messages.isEmpty());

    // Present but not a program: the start fails.
    folder.write("tserver/marlo.exe", "not a program");
    EXPECT_TRUE(MarloAvailable());
    LaunchMarlo();
    SendPrograms();
    // Marlo's failed start and SendPrograms' failure, with no SendPgm.exe in the folder, each add
    // one message, in call order.
    EXPECT_EQ(op->messages, (QStringList{"** ErrMarlo **", "** NotSendPgm **"}));
}

TEST(SiblingPrograms, AnExecutableSiblingIsStarted)
{
    TempProgramFolder folder;
    ScopedScriptedOperator op;
    const QString marker = folder.file("started");
    // The script touches a marker file, so its effect proves that the program really ran.
    folder.write("SendPgm.exe", QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(folder.file("SendPgm.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SendPrograms();
    EXPECT_TRUE(op->messages.isEmpty());
    // The started program runs on its own, so this polls for the marker for at most 500 × 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && !QFile::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
}
