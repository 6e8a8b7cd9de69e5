// The reference interface library: files every clocking in SQLite before it
// answers 0, keeps the backup and discard files in the monitor's recovery
// line format ("element,record") and answers badges from a table.
#include "quorvin/interface_library.h"

#include "clocking_store.h"
#include "ini_section.h"
#include "record_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace quor000 {
namespace {

constexpr int32_t kSaved = 0;
constexpr int32_t kNotFiled = 1;
constexpr int32_t kRefused = 2;
// Outside 0, 1, 2 and 99: the terminal keeps the clocking and offers it again.
constexpr int32_t kKeepInTerminal = 3;

constexpr const char* kSection = "Quor000";
constexpr const char* kOptionsFile = "Quorvin.Ini";

struct Settings {
    std::string database = "Quor000.db";
    std::string backupFile = "Quor000Backup.txt";
    std::string garbageFile = "Quor000Discard.txt";
    std::string logFile = "Quor000.log";
    std::string validityDays = "30";
    std::string deleteTime = "03:00:00";
    std::string lastDelete;  // today, when the section has none yet
};

std::string now(const char* format)
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// QUORVIN_HOME, as the monitor finds its folder, else the folder this library
// was loaded from.
std::string programFolder()
{
    const char* home = std::getenv("QUORVIN_HOME");
    std::string folder;
    if (home && *home) {
        folder = home;
    } else {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&programFolder), &info) != 0 && info.dli_fname)
            folder = FolderOf(info.dli_fname);
        else
            folder = ".";
    }
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// One clocking line of the backup and discard files; a line break inside a
// record would split it into two lines that the recovery cannot read.
std::string recoveryLine(int32_t elementNo, const std::string& record)
{
    std::string line = std::to_string(elementNo) + "," + record;
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line + "\n";
}

class Library {
public:
    int32_t Start()
    {
        std::lock_guard lock(fLock);
        fFolder = programFolder();
        readSettings();
        writeMissingSettings();
        fStore.Open(path(fSettings.database));
        fStarted = true;
        appendLog(0, "started");
        return kSaved;
    }

    int32_t Stop()
    {
        std::lock_guard lock(fLock);
        if (fStarted)
            appendLog(0, "stopped");
        fStore.Close();
        fStarted = false;
        return 0;
    }

    int32_t Log(int32_t elementNo, const char* text)
    {
        std::lock_guard lock(fLock);
        if (fStarted)
            appendLog(elementNo, text ? text : "");
        return 0;
    }

    int32_t File(int32_t elementNo, const char* recordText, char* answer, std::size_t answerSize)
    {
        std::lock_guard lock(fLock);
        if (answer && answerSize > 0)
            answer[0] = '\0';
        if (!fStarted || !recordText)
            return kKeepInTerminal;
        const std::string record = recordText;
        const auto fields = fLayout.Read(record);
        if (!fields) {
            return discard(elementNo, record, "not a clocking of the configured layout") ? kRefused
                                                                                       : kKeepInTerminal;
        }
        if (!fStore.IsOpen())
            fStore.Open(path(fSettings.database));
        const ClockingStore::Result outcome = fStore.File(elementNo, record, *fields);
        if (outcome.filed == ClockingStore::Filed::Failed) {
            // Opened again at the next clocking, in case the disk comes back.
            fStore.Close();
            return discard(elementNo, record, "the database could not be written") ? kNotFiled
                                                                                  : kKeepInTerminal;
        }
        if (outcome.filed == ClockingStore::Filed::Stored
            && !AppendToFile(path(fSettings.backupFile), recoveryLine(elementNo, record), false))
            appendLog(elementNo, "the backup file could not be written");
        if (answer && answerSize > 0) {
            const std::size_t n = std::min(outcome.answer.size(), answerSize - 1);
            std::memcpy(answer, outcome.answer.data(), n);
            answer[n] = '\0';
        }
        return kSaved;
    }

    void Discard(int32_t elementNo, const char* payload, const char* reason)
    {
        std::lock_guard lock(fLock);
        if (!fStarted)
            return;
        if (!discard(elementNo, payload ? payload : "", reason ? reason : ""))
            appendLog(elementNo, "the discard file could not be written");
    }

    void Setup()
    {
        std::lock_guard lock(fLock);
        if (!fStarted)
            return;
        const std::string database = path(fSettings.database);
        readSettings();
        if (path(fSettings.database) != database)
            fStore.Close();
    }

    void Config()
    {
        std::lock_guard lock(fLock);
        if (!fStarted)
            return;
        // Read first: the monitor writes LastDelete itself when it rotates.
        readSettings();
        section().Write(settingValues());
    }

private:
    IniSection section() const { return IniSection(fFolder + kOptionsFile, kSection); }

    std::string path(const std::string& name) const
    {
        std::string p = name;
        for (char& c : p) {
            if (c == '\\')
                c = '/';
        }
        return !p.empty() && p.front() == '/' ? p : fFolder + p;
    }

    std::vector<std::pair<std::string, std::string>> settingValues() const
    {
        return {{"Database", fSettings.database},         {"BackupFile", fSettings.backupFile},
                {"GarbageFile", fSettings.garbageFile},   {"LogFile", fSettings.logFile},
                {"ValidityDays", fSettings.validityDays}, {"DeleteTime", fSettings.deleteTime},
                {"LastDelete", fSettings.lastDelete}};
    }

    void readSettings()
    {
        const IniSection s = section();
        Settings fresh;
        fresh.lastDelete = now("%d/%m/%Y");
        auto read = [&s](const char* key, std::string& value) {
            if (auto text = s.Read(key); text && !text->empty())
                value = *text;
        };
        read("Database", fresh.database);
        read("BackupFile", fresh.backupFile);
        read("GarbageFile", fresh.garbageFile);
        read("LogFile", fresh.logFile);
        read("ValidityDays", fresh.validityDays);
        read("DeleteTime", fresh.deleteTime);
        read("LastDelete", fresh.lastDelete);
        fSettings = fresh;
        fLayout = RecordLayout::FromOptionsFile(fFolder + kOptionsFile);
    }

    void writeMissingSettings() const
    {
        const IniSection s = section();
        std::vector<std::pair<std::string, std::string>> missing;
        for (const auto& [key, value] : settingValues()) {
            if (!s.Read(key))
                missing.emplace_back(key, value);
        }
        if (!missing.empty())
            s.Write(missing);
    }

    bool discard(int32_t elementNo, const std::string& payload, const std::string& reason)
    {
        // The reason rides on a comment line, which the recovery skips.
        std::string comment = reason.empty() || reason.front() != ';' ? "; " + reason : reason;
        for (char& c : comment) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        const std::string text = comment + " (" + now("%d/%m/%Y %H:%M:%S") + ")\n" + recoveryLine(elementNo, payload);
        return AppendToFile(path(fSettings.garbageFile), text, true);
    }

    void appendLog(int32_t elementNo, const std::string& text)
    {
        std::string line = now("%d/%m/%Y %H:%M:%S ") + std::to_string(elementNo) + " " + text;
        for (char& c : line) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        AppendToFile(path(fSettings.logFile), line + "\n", false);
    }

    std::mutex fLock;
    std::string fFolder;
    Settings fSettings;
    RecordLayout fLayout;
    ClockingStore fStore;
    bool fStarted = false;
};

Library& library()
{
    static Library instance;
    return instance;
}

} // namespace
} // namespace quor000

#define QUOR000_EXPORT __attribute__((visibility("default")))

extern "C" {

QUOR000_EXPORT int32_t Start(const char*)
{
    return quor000::library().Start();
}

QUOR000_EXPORT int32_t Stop(const char*)
{
    return quor000::library().Stop();
}

QUOR000_EXPORT int32_t Log(int32_t* elementNo, const char* text)
{
    return quor000::library().Log(elementNo ? *elementNo : 0, text);
}

QUOR000_EXPORT int32_t Save(int32_t* elementNo, const char* record, char* answer)
{
    return quor000::library().File(elementNo ? *elementNo : 0, record, answer, QUORVIN_SAVE_ANSWER_SIZE);
}

QUOR000_EXPORT int32_t Reload(int32_t* elementNo, const char* record, char* answer, uint8_t)
{
    return quor000::library().File(elementNo ? *elementNo : 0, record, answer, QUORVIN_RELOAD_ANSWER_SIZE);
}

QUOR000_EXPORT void Discard(int32_t* elementNo, const char* payload, const char* reason)
{
    quor000::library().Discard(elementNo ? *elementNo : 0, payload, reason);
}

QUOR000_EXPORT void Setup(void)
{
    quor000::library().Setup();
}

QUOR000_EXPORT void Config(void)
{
    quor000::library().Config();
}

}
