#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "users/passwords.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

// Password windows that answer from a script and count how often they opened.
class ScriptedPasswordWindows : public tPasswordWindows {
public:
    std::optional<QString> AskPassword() override
    {
        ++prompts;
        return next();
    }
    std::optional<QString> AskResetCode() override
    {
        ++resets;
        return next();
    }

    std::deque<std::optional<QString>> typed;
    int prompts = 0;
    int resets = 0;

private:
    std::optional<QString> next()
    {
        if (typed.empty())
            return std::nullopt;
        std::optional<QString> text = typed.front();
        typed.pop_front();
        return text;
    }
};

// The operator of a headless run: nobody can answer.
class UnattendedOperator : public ScriptedOperator {
public:
    bool IsInteractive() const override { return false; }
};

// Passwords that an installation stored before ours: Supervisor "Rossi",
// Manager "Bianchi", Operator "verdi", the manager granted structure editing
// (1) and the operator time setting (32). Scrambled texts and checksum were
// worked out by hand from the scrambling table and the checksum rule.
inline const QByteArray kStoredSection = "[Password]\r\n"
                                         "Supervisor=roOOS\r\n"
                                         "Manager=^SYunIS\r\n"
                                         "Operator=RFBKS\r\n"
                                         "Abilitations=288\r\n"
                                         "CheckSum=15844\r\n";

// A program folder with the delivered catalogue, the scripted operator and
// scripted password windows; the passwords in force are those of an empty
// options file again afterwards.
class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        auto scripted = std::make_unique<ScriptedPasswordWindows>();
        windows = scripted.get();
        previousWindows = InstallPasswordWindows(std::move(scripted));
    }
    void TearDown() override
    {
        if (replacedOperator)
            InstallOperator(std::move(replacedOperator));
        InstallPasswordWindows(std::move(previousWindows));
        folder.write(QStringLiteral("Quorvin.Ini"), {});
        LoadPasswords(optionsFile());
        FreeOptions();
        DoneMessages();
    }

    // From here on nobody can answer, as in a headless run.
    UnattendedOperator& runUnattended()
    {
        auto headless = std::make_unique<UnattendedOperator>();
        UnattendedOperator& unattended = *headless;
        replacedOperator = InstallOperator(std::move(headless));
        return unattended;
    }

    QString optionsFile() const { return folder.file(QStringLiteral("Quorvin.Ini")); }
    void writeOptions(const QByteArray& content) const { folder.write(QStringLiteral("Quorvin.Ini"), content); }
    std::optional<QString> stored(const char* key) const
    {
        return ProfileFile(optionsFile()).Load().Value(QStringLiteral("Password"), QString::fromLatin1(key));
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    ScriptedPasswordWindows* windows = nullptr;
    std::unique_ptr<tPasswordWindows> previousWindows;
    std::unique_ptr<OperatorService> replacedOperator;
};
