/*
 * Carries out the XML terminal page's exchanges on the calling thread through a caller transport.
 * Readings are HTTP GETs of status.xml or config.xml on the terminal's HTTP port. Sends build or
 * transform a configuration document and upload it. Each one checks the page's fields first,
 * raising a catalogue message before any traffic, and turns a failed exchange into tMsgError so
 * the page can show the text.
 */
#include "xml/editor_exchanges.h"

#include "config/files.h"
#include "config/input_checks.h"
#include "config/messages.h"
#include "xml/xml_client.h"
#include "xml/xml_lookup.h"
#include "xml/xml_transport.h"

#include <QFile>

namespace {

constexpr int kReadingSeconds = 5;
constexpr int kConfigurationSeconds = 25;

void requireAddress(const QString& address)
{
    if (address.trimmed().isEmpty())
        RaiseMsg(QStringLiteral("IpReq"));
}

void requireLevel(int level)
{
    CheckInt(QString::number(level), 1, 65535);
}

// The answer's body; no answer in time, or an error, raises.
QByteArray exchange(const tHttpCall& call)
{
    // Completed returns the body as it came, even when empty. Failed puts the transport's error
    // code into the text. Refused raises its own message, and NoEnd breaks out to the timeout
    // message.
    const tHttpOutcome outcome = MakeCallerTransport()->Http(call);
    switch (outcome.end) {
    case tHttpOutcome::End::Completed:
        return outcome.body;
    case tHttpOutcome::End::Failed:
        throw tMsgError(Msg("XmlCommError") + u' ' + QString::number(outcome.error));
    case tHttpOutcome::End::Refused:
        RaiseMsg(QStringLiteral("XmlSendRefused"));
    case tHttpOutcome::End::NoEnd:
        break;
    }
    RaiseMsg(QStringLiteral("XmlTimeout"));
}

QByteArray get(const QString& address, const char* path, int timeoutSeconds)
{
    tHttpCall call;
    call.address = address.trimmed();
    call.port = TerminalHttpPort();
    call.post = false;
    call.path = path;
    call.timeoutSeconds = timeoutSeconds;
    // The wait is 5 s for every reading, whatever timeout is passed in.
    call.waitSeconds = kReadingSeconds;
    return exchange(call);
}

QString uploadConfiguration(const QString& address, const QByteArray& document, int timeoutSeconds,
                            const char* doneKey)
{
    // An empty failure text means the upload worked; otherwise that text is thrown as it is.
    const QString failure =
        UploadConfiguration(*MakeCallerTransport(), address, document, timeoutSeconds, kConfigurationSeconds);
    if (!failure.isEmpty())
        throw tMsgError(failure);
    return Msg(QString::fromLatin1(doneKey));
}

QString upToColon(const QString& text)
{
    // Text without a colon comes back whole.
    return text.section(u':', 0, 0);
}

} // namespace

QString CheckTerminalExists(const QString& address, const QString& nameField)
{
    requireAddress(address);
    // An empty name is returned as the communication error text rather than raised.
    const QString name = GetText(ParseXml(get(address, "/status.xml", 6)), QStringLiteral("status/network/name"));
    if (name.isEmpty())
        return Msg("XmlCommError");
    if (name == nameField)
        return Msg("XmlTermKnown");
    return MsgFormat("XmlTermNamed", {name});
}

tTerminalStatus ReceiveTerminalStatus(const QString& address)
{
    requireAddress(address);
    const QDomDocument status = ParseXml(get(address, "/status.xml", 6));
    tTerminalStatus result;
    result.name = GetText(status, QStringLiteral("status/network/name"));
    if (result.name.isEmpty()) {
        result.outcome = Msg("XmlCommError");
        return result;
    }
    const QString event = QStringLiteral("status/settings/event");
    // The primary address is the event setting with id 0 and type 0. The secondary one, type 1,
    // may be absent, and then it stays empty.
    const auto primary = MakeAnd(MakeTerm(QStringLiteral("id"), QStringLiteral("0")),
                                 MakeTerm(QStringLiteral("type"), QStringLiteral("0")));
    result.primary = upToColon(GetText(status, event, primary.get()));
    const auto secondary = MakeAnd(MakeTerm(QStringLiteral("id"), QStringLiteral("0")),
                                   MakeTerm(QStringLiteral("type"), QStringLiteral("1")));
    QString text;
    if (TryGetText(status, event, secondary.get(), text))
        result.secondary = upToColon(text);
    result.outcome = Msg("XmlReceived");
    return result;
}

QString SendBuiltConfiguration(const QString& address, const tTerminalConfig& terminal)
{
    requireAddress(address);
    if (terminal.name.trimmed().isEmpty())
        RaiseMsg(QStringLiteral("NameReq"));
    requireLevel(terminal.level);
    return uploadConfiguration(address, BuiltConfiguration(XmlOptions(), terminal), 9, "XmlSetDone");
}

QByteArray ReceiveConfiguration(const QString& address)
{
    const QByteArray text = get(address, "/config.xml", 6);
    if (text.isEmpty())
        throw tMsgError(Msg("XmlCommError"));
    return text;
}

QString SendTypeConfiguration(const QString& address, const QString& typeName, const tTerminalConfig& terminal)
{
    requireAddress(address);
    if (typeName.trimmed().isEmpty())
        RaiseMsg(QStringLiteral("TypeReq"));
    requireLevel(terminal.level);
    // The trimmed type name is appended directly to the XmlCfg folder path; an unreadable file
    // raises before any traffic.
    QFile file(XmlCfgFolder() + typeName.trimmed());
    if (!file.open(QIODevice::ReadOnly))
        RaiseMsg(QStringLiteral("XmlCfgNotRead"));
    const QByteArray document = TransformedConfiguration(file.readAll(), XmlOptions(), terminal);
    return uploadConfiguration(address, document, 30, "XmlCfgSent");
}
