/*
 * Keeps the single [Xml] options record in force behind a mutex, so any thread can take a copy.
 * ReadXmlOptions loads the options file and fills a fresh record, using defaults for absent or
 * unreadable keys. WriteXmlOptions updates the file's edited keys and then replaces the record
 * whether or not the file was written. The terminal port functions read the record's test
 * overrides.
 */
#include "xml/xml_options.h"

#include "config/files.h"
#include "config/profile_file.h"

#include <mutex>

namespace {

const QString kSection = QStringLiteral("Xml");

// Function-local statics are created on first use, so their initialisation does not depend on the
// order of other files.
std::mutex& recordLock()
{
    static std::mutex lock;
    return lock;
}

tXmlOptions& record()
{
    static tXmlOptions options;
    return options;
}

} // namespace

tXmlOptions XmlOptions()
{
    std::lock_guard lock(recordLock());
    // The copy is made while the lock is held, so a reader never sees a record partly replaced by
    // SetXmlOptions.
    return record();
}

void SetXmlOptions(const tXmlOptions& options)
{
    std::lock_guard lock(recordLock());
    record() = options;
}

void ReadXmlOptions()
{
    const ProfileDocument file = ProfileFile(OptionsFileName()).Load();
    const tXmlOptions defaults;
    // A key that is present wins even when its value is empty; only an absent key takes the
    // fallback.
    const auto text = [&](const char* key, const QString& fallback) {
        return file.Value(kSection, QString::fromLatin1(key)).value_or(fallback);
    };
    const auto integer = [&](const char* key, int fallback) {
        const std::optional<QString> value = file.Value(kSection, QString::fromLatin1(key));
        // A present value that ParseInteger cannot read falls back as well, just as a missing key
        // does.
        return value ? ProfileFile::ParseInteger(*value).value_or(fallback) : fallback;
    };
    tXmlOptions o;
    o.indirizzoPrimario = text("indirizzoPrimario", defaults.indirizzoPrimario);
    o.indirizzoSecondario = text("indirizzoSecondario", defaults.indirizzoSecondario);
    o.SystemId = text("SystemId", defaults.SystemId);
    o.Servizio = text("Servizio", defaults.Servizio);
    // Any nonzero integer turns the cipher on, so "2" counts like "1".
    o.Critto = integer("Critto", defaults.Critto ? 1 : 0) != 0;
    o.Chiave = text("Chiave", defaults.Chiave);
    o.Timer1 = integer("Timer1", defaults.Timer1);
    o.Timer2 = integer("Timer2", defaults.Timer2);
    o.Timer3 = integer("Timer3", defaults.Timer3);
    o.Timer4 = integer("Timer4", defaults.Timer4);
    o.MaxConnections = integer("MaxConnections", defaults.MaxConnections);
    o.PollTimer1 = integer("PollTimer1", defaults.PollTimer1);
    o.PollTimer2 = integer("PollTimer2", defaults.PollTimer2);
    o.TimeoutUdp = integer("TimeoutUdp", defaults.TimeoutUdp);
    o.TimeoutFiles = integer("TimeoutFiles", defaults.TimeoutFiles);
    // With 0, the port functions below keep the fixed device ports.
    o.TestUdpPort = integer("TestUdpPort", 0);
    o.TestHttpPort = integer("TestHttpPort", 0);
    SetXmlOptions(o);
}

bool WriteXmlOptions(const tXmlOptions& options)
{
    const bool written = ProfileFile(OptionsFileName()).Update([&options](ProfileDocument& file) {
        const auto put = [&file](const char* key, const QString& value) {
            file.SetValue(kSection, QString::fromLatin1(key), value);
        };
        put("indirizzoPrimario", options.indirizzoPrimario);
        put("indirizzoSecondario", options.indirizzoSecondario);
        put("SystemId", options.SystemId);
        put("Servizio", options.Servizio);
        put("Critto", options.Critto ? QStringLiteral("1") : QStringLiteral("0"));
        put("Chiave", options.Chiave);
        put("Timer1", QString::number(options.Timer1));
        put("Timer2", QString::number(options.Timer2));
        put("Timer3", QString::number(options.Timer3));
        put("Timer4", QString::number(options.Timer4));
        put("MaxConnections", QString::number(options.MaxConnections));
        put("PollTimer1", QString::number(options.PollTimer1));
        put("PollTimer2", QString::number(options.PollTimer2));
        put("TimeoutUdp", QString::number(options.TimeoutUdp));
    });
    // The record in force is replaced even when the file write fails; callers learn of the failure
    // only from the return value.
    SetXmlOptions(options);
    return written;
}

int TerminalUdpPort()
{
    const int port = XmlOptions().TestUdpPort;
    // Example: an override of 0 or below gives 666, while 4666 gives 4666.
    return port > 0 ? port : kTerminalUdpPort;
}

int TerminalHttpPort()
{
    const int port = XmlOptions().TestHttpPort;
    return port > 0 ? port : kTerminalHttpPort;
}
