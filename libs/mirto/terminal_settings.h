#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirto {

// What the library keeps of one terminal, in RvCfg/<number>.ini of the
// program folder, section [Terminal].
struct TerminalSettings {
    static constexpr int kMinBadgeDigits = 4;
    static constexpr int kMaxBadgeDigits = 10;
    static constexpr int kMaxRelaySeconds = 99;
    static constexpr int kMaxWelcome = 32;

    // From the monitor's tree.
    int address = 1;
    int model = 1;
    int parent = 0;
    // The terminal's own.
    int badgeDigits = 6;
    bool causes = true;
    int relaySeconds = 3;
    QString welcome;
    // Its settings file is to be written (again).
    bool fileDue = true;

    // Nothing when the terminal has no settings yet.
    static std::optional<TerminalSettings> Load(const QString& folder, int number);
    bool Save(const QString& folder, int number) const;
    static void Remove(const QString& folder, int number);

    // FILES/<number>.ltcom.rea, the file the terminal reads its settings from.
    static QString ReaFilePath(const QString& folder, int number);
    QByteArray ReaFile(int number) const;
};

// The monitor's element number as the library's files are named after it;
// nothing when the text is not a number.
std::optional<int> TerminalNumber(const char* text);

} // namespace mirto
