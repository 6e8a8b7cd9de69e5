// The reference interface library: files every clocking in SQLite before it
// answers 0, keeps the backup and discard files in the monitor's recovery
// line format ("element,record") and answers badges from a table.
#include "quorvin/interface_library.h"

#include "clocking_store.h"
#include "forwarding_thread.h"
#include "ini_section.h"
#include "postgres_server.h"
#include "record_layout.h"
#include "spool_status.h"
#include "sqlite_spool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace quor000 {
namespace {

constexpr int32_t kSaved = 0;
constexpr int32_t kNotFiled = 1;
constexpr int32_t kRefused = 2;
// Outside 0, 1, 2 and 99: the terminal keeps the clocking and offers it again.
constexpr int32_t kKeepInTerminal = 3;

constexpr const char* kSection = "Quor000";
constexpr const char* kOptionsFile = "Quorvin.Ini";
// With a database server, the local database the clockings wait in.
constexpr const char* kSpoolDatabase = "Quor000.db";
constexpr const char* kSpoolStatusFile = "Quor000.Spool";

std::string hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !*name)
        return "localhost";
    return name;
}

struct Settings {
    std::string database = "Quor000.db";
    std::string backupFile = "Quor000Backup.txt";
    std::string garbageFile = "Quor000Discard.txt";
    std::string logFile = "Quor000.log";
    std::string validityDays = "30";
    std::string deleteTime = "03:00:00";
    std::string lastDelete;  // today, when the section has none yet
    std::string site = hostName();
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

// Backup, discard and log files hold one entry per line, and a recovery
// offers a clocking again as its backup line reads: a line break inside a
// record would split its line and make the recovered record differ from the
// one filed. The monitor already hands records over with NUL, CR and LF as
// blanks (a NUL could not even pass); the same rule here keeps the database,
// the files and a recovery to the same bytes whatever program calls.
std::string onOneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

std::string recoveryLine(int32_t elementNo, const std::string& record)
{
    return std::to_string(elementNo) + "," + onOneLine(record) + "\n";
}

// Enough of the backup file's end to hold the few lines a stop can leave
// written but not yet unmarked, besides the line looked for.
constexpr std::size_t kBackupEndLookedAt = 64 * 1024;

class Library {
public:
    int32_t Start()
    {
        std::lock_guard lock(fLock);
        fFolder = programFolder();
        readSettings();
        writeMissingSettings();
        openStore();
        fStarted = true;
        appendLog(0, "started");
        logLayoutOutOfRange();
        startForwarding();
        return kSaved;
    }

    int32_t Stop()
    {
        std::lock_guard lock(fLock);
        if (fStarted)
            appendLog(0, "stopped");
        stopForwarding();
        fStore.CommitPending();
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

    int32_t File(int32_t elementNo, const char* recordText, char* answer, std::size_t answerSize, Origin origin)
    {
        std::lock_guard lock(fLock);
        if (answer && answerSize > 0)
            answer[0] = '\0';
        if (!fStarted || !recordText)
            return kKeepInTerminal;
        const std::string record = onOneLine(recordText);
        const auto fields = fLayout.Read(record);
        if (!fields) {
            return discard(elementNo, record, "not a clocking of the configured layout") ? kRefused
                                                                                       : kKeepInTerminal;
        }
        if (!fStore.IsOpen())
            openStore();
        if (fForwarding)
            fStore.Sent(fForwarding->SentUpTo());
        const ClockingStore::Result outcome = fStore.File(elementNo, record, *fields, origin);
        if (outcome.filed == ClockingStore::Filed::Failed) {
            // Opened again at the next clocking, in case the disk comes back.
            fStore.Close();
            return discard(elementNo, record, "the database could not be written") ? kNotFiled
                                                                                  : kKeepInTerminal;
        }
        const bool again = outcome.filed == ClockingStore::Filed::AlreadyStored;
        if (!again && fForwarding)
            fForwarding->Wake();
        if (again) {
            const char* how = origin == Origin::Terminal ? "sent again" : "recovered again";
            appendLog(elementNo, std::string(how) + ", already filed: " + record);
        }
        if (outcome.backupDue)
            backUp({elementNo, record}, again);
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
        const Settings before = fSettings;
        readSettings();
        logLayoutOutOfRange();
        if (fSettings.database != before.database || fSettings.site != before.site) {
            stopForwarding();
            fStore.CommitPending();
            fStore.Close();
            startForwarding();
        }
    }

    void Config()
    {
        std::lock_guard lock(fLock);
        if (!fStarted)
            return;
        // Read first: the monitor writes LastDelete itself when it rotates.
        readSettings();
        logLayoutOutOfRange();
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

    std::string localDatabase() const
    {
        return path(IsServerDatabase(fSettings.database) ? kSpoolDatabase : fSettings.database);
    }

    // With a database server every clocking filed from now on waits in the
    // spool until a thread of its own has sent it.
    void startForwarding()
    {
        const bool server = IsServerDatabase(fSettings.database);
        fStore.SetSpooling(server);
        const std::string statusFile = fFolder + kSpoolStatusFile;
        if (!server) {
            // A status left from a server named before would read as current.
            if (access(statusFile.c_str(), F_OK) == 0)
                WriteSpoolStatus(statusFile, "off", {});
            return;
        }
        const std::string logFile = path(fSettings.logFile);
        auto report = [statusFile, logFile](const ForwarderReport& r) {
            const char* link = r.link == LinkState::Up ? "up" : "down";
            WriteSpoolStatus(statusFile, link, r.spool);
            if (!r.linkChanged)
                return;
            std::string line = now("%d/%m/%Y %H:%M:%S 0 ") + "database server " + link;
            if (!r.error.empty())
                line += " (" + r.error + ")";
            line += ": " + std::to_string(r.spool.depth) + " clockings to send";
            if (!r.spool.oldestFiled.empty())
                line += ", the oldest filed at " + IsoLocalTime(r.spool.oldestFiled);
            AppendToFile(logFile, onOneLine(line) + "\n", false);
        };
        fForwarding = std::make_unique<ForwardingThread>(std::make_unique<SqliteSpool>(localDatabase()),
                                                         std::make_unique<PostgresServer>(fSettings.database,
                                                                                          fSettings.site),
                                                         std::move(report));
    }

    // What the server committed leaves the spool with the next transaction.
    void stopForwarding()
    {
        if (!fForwarding)
            return;
        const int64_t sent = fForwarding->SentUpTo();
        fForwarding.reset();
        fStore.Sent(sent);
    }

    std::vector<std::pair<std::string, std::string>> settingValues() const
    {
        return {{"Database", fSettings.database},         {"BackupFile", fSettings.backupFile},
                {"GarbageFile", fSettings.garbageFile},   {"LogFile", fSettings.logFile},
                {"ValidityDays", fSettings.validityDays}, {"DeleteTime", fSettings.deleteTime},
                {"LastDelete", fSettings.lastDelete},     {"Site", fSettings.site}};
    }

    void readSettings()
    {
        const IniValues s = section().ReadAll();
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
        read("Site", fresh.site);
        fSettings = fresh;
        fLayoutOutOfRange.clear();
        fLayout = RecordLayout::FromOptionsFile(fFolder + kOptionsFile, fLayoutOutOfRange);
    }

    // Once for each layout read differently, not at every reading.
    void logLayoutOutOfRange()
    {
        if (fLayoutOutOfRange == fLayoutLogged)
            return;
        for (const std::string& text : fLayoutOutOfRange)
            appendLog(0, text);
        fLayoutLogged = fLayoutOutOfRange;
    }

    void openStore()
    {
        if (!fStore.Open(localDatabase()))
            return;
        // What a stop between a filing and the unmarking of its line left.
        for (ClockingKey& key : fStore.BackupDue())
            backUp(std::move(key), true);
        fStore.CommitPending();
    }

    void backUp(ClockingKey key, bool mayBeWritten)
    {
        if (appendBackupLine(key, mayBeWritten))
            fStore.BackupWritten(std::move(key));
        else
            appendLog(key.elementNo, "the backup file could not be written");
    }

    // A line that may have been written before its mark went is looked for
    // at the end of the file first, so that it is never written twice.
    bool appendBackupLine(const ClockingKey& key, bool mayBeWritten) const
    {
        const std::string file = path(fSettings.backupFile);
        std::string line = recoveryLine(key.elementNo, key.record);
        if (mayBeWritten) {
            const FileEnd end = ReadFileEnd(file, kBackupEndLookedAt + line.size());
            if (end.HoldsLine(line))
                return true;
            // A line cut short by a failed write must not swallow this one.
            if (!end.text.empty() && end.text.back() != '\n')
                line.insert(0, "\n");
        }
        return AppendToFile(file, line, false);
    }

    void writeMissingSettings() const
    {
        const IniSection s = section();
        const IniValues present = s.ReadAll();
        std::vector<std::pair<std::string, std::string>> missing;
        for (const auto& [key, value] : settingValues()) {
            if (!present.Read(key))
                missing.emplace_back(key, value);
        }
        if (!missing.empty())
            s.Write(missing);
    }

    bool discard(int32_t elementNo, const std::string& payload, const std::string& reason)
    {
        // The reason rides on a comment line, which the recovery skips.
        const std::string comment = onOneLine(reason.empty() || reason.front() != ';' ? "; " + reason : reason);
        const std::string text = comment + " (" + now("%d/%m/%Y %H:%M:%S") + ")\n" + recoveryLine(elementNo, payload);
        return AppendToFile(path(fSettings.garbageFile), text, true);
    }

    void appendLog(int32_t elementNo, const std::string& text)
    {
        const std::string line = now("%d/%m/%Y %H:%M:%S ") + std::to_string(elementNo) + " " + text;
        AppendToFile(path(fSettings.logFile), onOneLine(line) + "\n", false);
    }

    std::mutex fLock;
    std::string fFolder;
    Settings fSettings;
    RecordLayout fLayout;
    std::vector<std::string> fLayoutOutOfRange;
    std::vector<std::string> fLayoutLogged;
    ClockingStore fStore;
    bool fStarted = false;
    // Last, so that unloading the library stops the thread before anything
    // it reads goes.
    std::unique_ptr<ForwardingThread> fForwarding;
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
    return quor000::library().File(elementNo ? *elementNo : 0, record, answer, QUORVIN_SAVE_ANSWER_SIZE,
                                     quor000::Origin::Terminal);
}

QUOR000_EXPORT int32_t Reload(int32_t* elementNo, const char* record, char* answer, uint8_t)
{
    return quor000::library().File(elementNo ? *elementNo : 0, record, answer, QUORVIN_RELOAD_ANSWER_SIZE,
                                     quor000::Origin::Recovery);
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
