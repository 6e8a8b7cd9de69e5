/*
 * Produces the bytes uploaded to XML terminals. BuiltConfiguration writes a configuration document
 * from scratch, and TransformedConfiguration edits a given type file; both fill the same fields
 * from the options and the terminal, and both pad the result. FormUploadBody wraps any content in
 * a multipart form. UploadNameHeader and UploadContentType give the headers that go with it,
 * sharing the one boundary.
 */
#include "xml/xml_config.h"

#include "xml/xml_lookup.h"

namespace {

// The same boundary must appear in the body and in the Content-Type header; both use this
// constant.
const QByteArray kBoundary = QByteArrayLiteral("XYZ-Quorvin002-XYZ");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// Escapes <, >, & and quotes so that a name or key cannot break the markup, then encodes as UTF-8.
QByteArray escaped(const QString& value)
{
    return value.toHtmlEscaped().toUtf8();
}

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// Appends spaces up to the next multiple of 8: 13 bytes get 3 spaces and become 16; an exact
// multiple is left as it is.
QByteArray padded(QByteArray text)
{
    const qsizetype rest = text.size() % 8;
    if (rest != 0)
        text.append(8 - rest, ' ');
    return text;
}

// isdn selects Timer4 instead of Timer3 for the timeout with id 2.
int secondTimeout(const tXmlOptions& options, const tTerminalConfig& terminal)
{
    return terminal.isdn ? options.Timer4 : options.Timer3;
}

// Where a terminal posts its clockings: "address:port/timbra".
QString postTarget(const QString& address, const tXmlOptions& options)
{
    // Servizio is put in as it is; an empty address still gives ":<Servizio>/timbra".
    return address + u':' + options.Servizio + QStringLiteral("/timbra");
}

} // namespace

QByteArray BuiltConfiguration(const tXmlOptions& options, const tTerminalConfig& terminal)
{
    // The key goes inside <map> only when Critto is set; otherwise an empty <unmap> element is
    // written.
    const QByteArray cipher = options.Critto ? "<map>" + escaped(options.Chiave) + "</map>"
                                             : QByteArrayLiteral("<unmap></unmap>");
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<config>\r\n<parms>\r\n<sysid>" + escaped(options.SystemId)
        + "</sysid>" + kCrLf + cipher + kCrLf + "<name>" + escaped(terminal.name) + "</name>" + kCrLf
        + "<timeout id=\"0\">" + number(options.Timer1) + "</timeout>" + kCrLf + "<timeout id=\"1\">"
        + number(options.Timer2) + "</timeout>" + kCrLf + "<timeout id=\"2\">"
        + number(secondTimeout(options, terminal)) + "</timeout>" + kCrLf + "</parms>" + kCrLf + "<events>" + kCrLf
        + "<event id=\"0\" type=\"0\">" + escaped(postTarget(options.indirizzoPrimario, options)) + "</event>"
        + kCrLf + "<event id=\"0\" type=\"1\">" + escaped(postTarget(options.indirizzoSecondario, options))
        + "</event>" + kCrLf + "<actlevel>" + number(terminal.level) + "</actlevel>" + kCrLf + "</events>" + kCrLf
        + "</config>" + kCrLf;
    return padded(text);
}

QByteArray TransformedConfiguration(const QByteArray& typeFile, const tXmlOptions& options,
                                    const tTerminalConfig& terminal)
{
    // ParseXml is not caught here, so a type file it cannot read goes on to the caller.
    QDomDocument document = ParseXml(typeFile);
    // These parameters are removed and not written back, so the terminal's own values are not
    // overwritten.
    for (const char* dropped : {"ip", "mask", "gw", "udp", "name"})
        RemoveNode(document, QStringLiteral("config/parms/") + QLatin1String(dropped));
    // Exactly one of map and unmap is left, matching Critto, whichever the type file had.
    if (options.Critto) {
        RemoveNode(document, QStringLiteral("config/parms/unmap"));
        AddXmlChild(document, QStringLiteral("config/parms"), QStringLiteral("map"), options.Chiave);
    } else {
        RemoveNode(document, QStringLiteral("config/parms/map"));
        AddXmlChild(document, QStringLiteral("config/parms"), QStringLiteral("unmap"), QString());
    }
    SetText(document, QStringLiteral("config/parms/sysid"), nullptr, options.SystemId);
    const QString timeout = QStringLiteral("config/parms/timeout");
    const int timeouts[] = {options.Timer1, options.Timer2, secondTimeout(options, terminal)};
    // Ids 0, 1 and 2 take Timer1, Timer2 and the ISDN-dependent timeout, as in BuiltConfiguration.
    for (int id = 0; id < 3; ++id) {
        const auto condition = MakeTerm(QStringLiteral("id"), QString::number(id));
        SetText(document, timeout, condition.get(), QString::number(timeouts[id]));
    }
    const QString event = QStringLiteral("config/events/event");
    const QString targets[] = {postTarget(options.indirizzoPrimario, options),
                               postTarget(options.indirizzoSecondario, options)};
    // Type 0 gets the primary address and type 1 the secondary, both on event id 0.
    for (int type = 0; type < 2; ++type) {
        const auto condition = MakeAnd(MakeTerm(QStringLiteral("id"), QStringLiteral("0")),
                                       MakeTerm(QStringLiteral("type"), QString::number(type)));
        SetText(document, event, condition.get(), targets[type]);
    }
    SetText(document, QStringLiteral("config/events/actlevel"), nullptr, QString::number(terminal.level));
    return padded(XmlToText(document).toUtf8());
}

QByteArray FormUploadBody(const QByteArray& kind, const QString& remoteName, const QByteArray& content)
{
    // Three parts in this order: the password field, "tipo" with the kind, then the file under
    // remoteName. The last boundary ends with "--".
    return "--" + kBoundary + kCrLf + "Content-Disposition: form-data; name=\"pwd\"" + kCrLf + kCrLf + "tarvis"
        + kCrLf + "--" + kBoundary + kCrLf + "Content-Disposition: form-data; name=\"tipo\"" + kCrLf + kCrLf + kind
        + kCrLf + "--" + kBoundary + kCrLf + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + remoteName.toUtf8() + "\"" + kCrLf + "Content-Type: application/octet-stream" + kCrLf + kCrLf + content
        + kCrLf + "--" + kBoundary + "--" + kCrLf;
}

QByteArray UploadNameHeader(const QString& remoteName)
{
    // The header value is a backslash followed by the remote name.
    return "Nf: \\" + remoteName.toUtf8();
}

QByteArray UploadContentType()
{
    return "multipart/form-data; boundary=" + kBoundary;
}
