/*
 * Keeps each terminal's settings in an ini file under RvCfg and builds the .rea text that is
 * written under FILES. Load reads every key with a range check and falls back to the struct's
 * defaults, and Save writes all eight keys back. Remove deletes both files. TerminalNumber turns
 * the monitor's text into the positive number both file names are built from.
 */
#include "terminal_settings.h"

#include "../quor000/ini_section.h"
#include "driver_document.h"

#include <QDir>
#include <QFile>

namespace mirto {
namespace {

const std::string kSection = "Terminal";

// Expects folder to end with a separator, as the library's folder does: "/opt/app/" and 12 give
// "/opt/app/RvCfg/12.ini".
QString settingsPath(const QString& folder, int number)
{
    return folder + QStringLiteral("RvCfg/%1.ini").arg(number);
}

// A missing key, or a value IntegerField gives nothing for within min..max, yields def.
int readInt(const quor000::IniSection& ini, const char* key, int def, int min, int max)
{
    const std::optional<std::string> text = ini.Read(key);
    if (!text)
        return def;
    return vanta::IntegerField(QString::fromStdString(*text), min, max).value_or(def);
}

} // namespace

std::optional<TerminalSettings> TerminalSettings::Load(const QString& folder, int number)
{
    const QString path = settingsPath(folder, number);
    // No file means the terminal was never saved; callers then use the defaults.
    if (!QFile::exists(path))
        return std::nullopt;
    const quor000::IniSection ini(QFile::encodeName(path).toStdString(), kSection);
    TerminalSettings s;
    s.address = readInt(ini, "Address", s.address, 1, 32);
    s.model = readInt(ini, "Model", s.model, 1, 999);
    s.parent = readInt(ini, "Parent", s.parent, INT32_MIN + 1, INT32_MAX);
    s.badgeDigits = readInt(ini, "BadgeDigits", s.badgeDigits, kMinBadgeDigits, kMaxBadgeDigits);
    // Causes and FileDue default to 1, so a file lacking FileDue counts as due.
    s.causes = readInt(ini, "Causes", 1, 0, 1) == 1;
    s.relaySeconds = readInt(ini, "RelaySeconds", s.relaySeconds, 0, kMaxRelaySeconds);
    // The welcome text is cut to kMaxWelcome characters and otherwise taken as stored.
    s.welcome = QString::fromStdString(ini.Read("Welcome").value_or(std::string())).left(kMaxWelcome);
    s.fileDue = readInt(ini, "FileDue", 1, 0, 1) == 1;
    return s;
}

bool TerminalSettings::Save(const QString& folder, int number) const
{
    // RvCfg is created under folder first; if that fails nothing is written.
    if (!QDir(folder).mkpath(QStringLiteral("RvCfg")))
        return false;
    const quor000::IniSection ini(QFile::encodeName(settingsPath(folder, number)).toStdString(), kSection);
    return ini.Write({{"Address", std::to_string(address)},
                      {"Model", std::to_string(model)},
                      {"Parent", std::to_string(parent)},
                      {"BadgeDigits", std::to_string(badgeDigits)},
                      {"Causes", causes ? "1" : "0"},
                      {"RelaySeconds", std::to_string(relaySeconds)},
                      {"Welcome", welcome.toStdString()},
                      {"FileDue", fileDue ? "1" : "0"}});
}

void TerminalSettings::Remove(const QString& folder, int number)
{
    QFile::remove(settingsPath(folder, number));
    // Both files are removed; a missing one is simply left missing.
    QFile::remove(ReaFilePath(folder, number));
}

QString TerminalSettings::ReaFilePath(const QString& folder, int number)
{
    return folder + QStringLiteral("FILES/%1.ltcom.rea").arg(number);
}

QByteArray TerminalSettings::ReaFile(int number) const
{
    // CRLF line ends; number 12 with defaults gives "[Terminal]", "Number=12", "Address=1",
    // "Model=1", "BadgeDigits=6", "Causes=1", "RelaySeconds=3", "Welcome=". Parent is never part
    // of the file.
    QByteArray text = "[Terminal]\r\n";
    // '=' + value is built first as a QByteArray, so the key joins a byte array rather than
    // another const char*.
    const auto line = [&text](const char* key, const QByteArray& value) { text += key + ('=' + value) + "\r\n"; };
    line("Number", QByteArray::number(number));
    line("Address", QByteArray::number(address));
    line("Model", QByteArray::number(model));
    line("BadgeDigits", QByteArray::number(badgeDigits));
    line("Causes", causes ? "1" : "0");
    line("RelaySeconds", QByteArray::number(relaySeconds));
    line("Welcome", welcome.toUtf8());
    return text;
}

// Null gives nothing, and the range 1..INT32_MAX rejects zero and negative numbers.
std::optional<int> TerminalNumber(const char* text)
{
    if (!text)
        return std::nullopt;
    return vanta::IntegerField(QString::fromLatin1(text), 1, INT32_MAX);
}

} // namespace mirto
