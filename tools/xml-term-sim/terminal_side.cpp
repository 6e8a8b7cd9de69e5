/*
 * Plays the terminal's own servers for the XML terminals that have an address. Listen binds, per
 * terminal, a UDP socket for state requests and, unless HTTP is refused, an HTTP server on the
 * configured ports. Datagrams go to answerState; HTTP bytes are gathered per socket in fReceived
 * by readRequest until head and body are complete, and serve then routes the request to the status
 * page, the configuration page, a command or an upload. A configuration accepted by upload is kept
 * on the terminal and shown by both pages, and every request is written to the report.
 */
#include "terminal_side.h"

#include "body_cipher.h"
#include "xml_sim.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

const QByteArray kBuiltInKey = QByteArrayLiteral("quorkey");
// A request's head must end within 16 KiB, and its declared body may be at most 4 MiB.
constexpr qsizetype kMostHead = 16 * 1024;
constexpr qsizetype kMostBody = 4 * 1024 * 1024;

// Returns the bytes unchanged when the key is empty or the cipher cannot be derived from it; the
// same call both deciphers request bodies and ciphers answers.
QByteArray Crypt(QByteArray bytes, const QByteArray& key)
{
    quorhttp::BodyCipher cipher;
    if (!key.isEmpty() && cipher.Derive(reinterpret_cast<const uint8_t*>(key.constData()),
                                        static_cast<std::size_t>(key.size())))
        cipher.Apply(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    return bytes;
}

// The value after "name=" up to the next "&" or line end.
QByteArray FormValue(const QByteArray& form, const QByteArray& name)
{
    // Takes the first "name=" anywhere in the form: "pwd=x&id=01&dati=5" with name "id" gives
    // "01". A name that is not there gives an empty array.
    const qsizetype at = form.indexOf(name + '=');
    if (at < 0)
        return {};
    const qsizetype from = at + name.size() + 1;
    qsizetype end = from;
    while (end < form.size() && form[end] != '&' && form[end] != '\r' && form[end] != '\n')
        ++end;
    return form.mid(from, end - from);
}

// The parts of an upload form: kind, remote name and content.
struct tUpload {
    QByteArray kind;
    QByteArray name;
    QByteArray content;
    bool valid = false;
};

tUpload ReadUpload(const QByteArray& body, const QByteArray& boundary)
{
    tUpload upload;
    const QByteArray kindMark = "name=\"tipo\"\r\n\r\n";
    const qsizetype kindAt = body.indexOf(kindMark);
    const QByteArray nameMark = "filename=\"";
    const qsizetype nameAt = body.indexOf(nameMark);
    // valid stays false unless the body starts with the boundary and has both the tipo field and a
    // filename; upload relies on this to tell a readable body from one still ciphered.
    if (!body.startsWith("--" + boundary) || kindAt < 0 || nameAt < 0)
        return upload;
    // The kind is the text from the blank line after the tipo field's header up to the next CRLF.
    upload.kind = body.mid(kindAt + kindMark.size(), body.indexOf("\r\n", kindAt + kindMark.size())
                                                          - (kindAt + kindMark.size()));
    const qsizetype nameFrom = nameAt + nameMark.size();
    upload.name = body.mid(nameFrom, body.indexOf('"', nameFrom) - nameFrom);
    // Content runs from the first blank line after the filename up to the closing "--boundary--"
    // line; empty content is accepted, while a closing line before the content start fails.
    const qsizetype contentAt = body.indexOf("\r\n\r\n", nameFrom);
    const qsizetype contentEnd = body.lastIndexOf("\r\n--" + boundary + "--");
    if (contentAt < 0 || contentEnd < contentAt + 4)
        return upload;
    upload.content = body.mid(contentAt + 4, contentEnd - contentAt - 4);
    upload.valid = true;
    return upload;
}

QString Text(const QDomDocument& document, const char* path)
{
    // The first path segment stands for the document element and is skipped; each later segment
    // takes the first child of that name, so "config/parms/sysid" reads root, parms, then sysid. A
    // missing element yields empty text.
    QDomElement element = document.documentElement();
    for (const QString& name : QString::fromLatin1(path).split(u'/').mid(1))
        element = element.firstChildElement(name);
    return element.text();
}

} // namespace

struct tTerminalSide::tTerminal {
    tXmlSimTerminal setup;
    std::unique_ptr<QTcpServer> http;
    std::unique_ptr<QUdpSocket> udp;
    // Counts every datagram received, answered or not; it is compared with udpSilent to leave the
    // first requests unanswered.
    int stateRequests = 0;
    QByteArray configuration; // the last configuration document received
};

tTerminalSide::tTerminalSide(const tXmlSimSetup& setup, tLockedReport& report) : fSetup(setup), fReport(report)
{
    for (const tXmlSimTerminal& terminal : setup.terminals) {
        // Terminals without an address get no servers here.
        if (!terminal.address.isEmpty())
            fTerminals.push_back(std::make_unique<tTerminal>(tTerminal{terminal, nullptr, nullptr, 0, {}}));
    }
}

tTerminalSide::~tTerminalSide() = default;

bool tTerminalSide::Listen(QString& error)
{
    for (const auto& terminal : fTerminals) {
        const QHostAddress address(terminal->setup.address);
        terminal->udp = std::make_unique<QUdpSocket>();
        // Every terminal binds the same udpPort on its own address; ShareAddress lets other
        // sockets bind the same address and port.
        if (!terminal->udp->bind(address, static_cast<quint16>(fSetup.udpPort), QUdpSocket::ShareAddress)) {
            error = QStringLiteral("udp %1:%2: %3")
                        .arg(terminal->setup.address)
                        .arg(fSetup.udpPort)
                        .arg(terminal->udp->errorString());
            return false;
        }
        connect(terminal->udp.get(), &QUdpSocket::readyRead, this, [this, t = terminal.get()] { answerState(*t); });
        // A terminal marked httpRefused gets no HTTP server, so nothing listens on its HTTP port.
        if (terminal->setup.httpRefused)
            continue;
        terminal->http = std::make_unique<QTcpServer>();
        if (!terminal->http->listen(address, static_cast<quint16>(fSetup.httpPort))) {
            error = QStringLiteral("http %1:%2: %3")
                        .arg(terminal->setup.address)
                        .arg(fSetup.httpPort)
                        .arg(terminal->http->errorString());
            return false;
        }
        connect(terminal->http.get(), &QTcpServer::newConnection, this, [this, t = terminal.get()] {
            while (QTcpSocket* socket = t->http->nextPendingConnection()) {
                // Each socket deletes itself on disconnect, and its destruction removes its buffer
                // from fReceived, so no buffer outlives its socket.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QObject::destroyed, this, [this, socket] { fReceived.erase(socket); });
                connect(socket, &QTcpSocket::readyRead, this, [this, t, socket] { readRequest(*t, socket); });
            }
        });
    }
    return true;
}

// "READ STATUS SH NN": a single terminal answers ten characters; a device
// with heads "S", eleven more, and from the 13th on one character per head
// position, "0" for a head that does not work and "3" for one that does.
void tTerminalSide::answerState(tTerminal& terminal)
{
    // Reads every pending datagram and builds one reply for each; the reply is reported even when
    // it is withheld.
    while (terminal.udp->hasPendingDatagrams()) {
        QByteArray request(static_cast<qsizetype>(terminal.udp->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        terminal.udp->readDatagram(request.data(), request.size(), &from, &port);
        ++terminal.stateRequests;
        // Silent when UDP is off or within the first udpSilent requests: with udpSilent 2, the
        // first two requests go unanswered and the third is answered.
        const bool silent = terminal.setup.udpOff || terminal.stateRequests <= terminal.setup.udpSilent;
        QByteArray reply;
        if (!terminal.setup.heads.isEmpty()) {
            reply = "S" + QByteArray(11, '0');
            // Always eight head positions: "S", eleven zeros and eight characters make a
            // 20-character reply, with "0" for each index in faultyHeads.
            for (int head = 0; head < 8; ++head)
                reply += terminal.setup.faultyHeads.contains(head) ? '0' : '3';
        } else {
            // Echoes the last two request characters: "READ STATUS SH 05" gives "OK00000050".
            reply = "OK00000" + request.right(2) + "0";
        }
        fReport.Write(QStringLiteral("state"), {{"terminal", terminal.setup.name},
                                                {"request", QString::fromLatin1(request)},
                                                {"answered", !silent},
                                                {"reply", silent ? QString() : QString::fromLatin1(reply)}});
        if (!silent)
            terminal.udp->writeDatagram(reply, from, port);
    }
}

void tTerminalSide::readRequest(tTerminal& terminal, QTcpSocket* socket)
{
    // Bytes accumulate per socket across readyRead calls until a whole request has arrived.
    QByteArray& received = fReceived[socket];
    received += socket->readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // A head that has not ended within kMostHead bytes aborts the connection.
        if (received.size() > kMostHead)
            socket->abort();
        return;
    }
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray contentType;
    qsizetype length = 0;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Header names are compared lowercased; without a Content-Length the body is taken as
        // empty.
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "content-type")
            contentType = value;
    }
    // A negative or oversized length is answered 413 at once, without waiting for the body.
    if (length < 0 || length > kMostBody) {
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // Waits until the whole declared body has arrived: with the head ending at 100 and a length of
    // 50, it needs 154 bytes.
    if (received.size() < headEnd + 4 + length)
        return;
    const QByteArray body = received.mid(headEnd + 4, length);
    // The buffer is emptied after one request, so any bytes after the body are dropped, which
    // matches the Connection: close answer.
    received.clear();
    int status = 200;
    const QByteArray answer = serve(terminal, requestLine.value(0), requestLine.value(1), contentType, body, status);
    // Any status other than 200 is labeled Not Found, and every response closes the connection.
    const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
        + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(answer.size())
        + "\r\nConnection: close\r\n\r\n" + answer;
    const auto send = [socket, response] {
        socket->write(response);
        socket->disconnectFromHost();
    };
    // With slowMs the answer is delayed; the timer is tied to the socket, so nothing is sent if
    // the socket is gone first.
    if (terminal.setup.slowMs > 0)
        QTimer::singleShot(terminal.setup.slowMs, socket, send);
    else
        send();
}

QByteArray tTerminalSide::serve(tTerminal& terminal, const QByteArray& method, const QByteArray& path,
                                const QByteArray& contentType, const QByteArray& body, int& status)
{
    if (method == "GET" && path == "/status.xml") {
        QDomDocument configuration;
        configuration.setContent(terminal.configuration);
        // Without a stored configuration setContent fails and every text is empty. The first
        // event's text is the default for type 0; events typed 0 or 1 then override it, the last
        // of each type winning.
        QString primary = Text(configuration, "config/events/event");
        QString secondary;
        for (QDomElement event = configuration.documentElement()
                                     .firstChildElement(QStringLiteral("events"))
                                     .firstChildElement(QStringLiteral("event"));
             !event.isNull(); event = event.nextSiblingElement(QStringLiteral("event"))) {
            if (event.attribute(QStringLiteral("type")) == u"0")
                primary = event.text();
            else if (event.attribute(QStringLiteral("type")) == u"1")
                secondary = event.text();
        }
        fReport.Write(QStringLiteral("statusPage"), {{"terminal", terminal.setup.name}});
        return "<?xml version=\"1.0\"?>\r\n<status>\r\n<network><name>" + terminal.setup.name.toUtf8()
            + "</name></network>\r\n<settings>\r\n<event id=\"0\" type=\"0\">" + primary.toUtf8()
            + "</event>\r\n<event id=\"0\" type=\"1\">" + secondary.toUtf8() + "</event>\r\n</settings>\r\n</status>\r\n";
    }
    if (method == "GET" && path == "/config.xml") {
        fReport.Write(QStringLiteral("configPage"), {{"terminal", terminal.setup.name}});
        // Until a configuration is accepted, a minimal config naming the terminal, with no events,
        // is served.
        return terminal.configuration.isEmpty()
            ? QByteArray("<?xml version=\"1.0\"?>\r\n<config><parms><name>" + terminal.setup.name.toUtf8()
                         + "</name></parms><events></events></config>\r\n")
            : terminal.configuration;
    }
    if (method == "POST" && path == "/command")
        return command(terminal, body);
    if (method == "POST" && path == "/files")
        return upload(terminal, contentType, body);
    // Any other method or path gets 404 with an empty body.
    status = 404;
    return {};
}

// Date and time (id 01) and the daylight-saving change (id 08), ciphered or not.
QByteArray tTerminalSide::command(tTerminal& terminal, const QByteArray& body)
{
    // A body starting with "pwd=" is taken as plain form text; any other body is deciphered with
    // the setup key, and the answer is ciphered the same way.
    const bool plain = body.startsWith("pwd=");
    const QByteArray form = plain ? body : Crypt(body, fSetup.key.toLatin1());
    const QByteArray id = FormValue(form, "id");
    // id 01 is reported as time, 08 as legal and any other id as command; every command is
    // answered with rc 1.
    const QString event = id == "01" ? QStringLiteral("time") : id == "08" ? QStringLiteral("legal")
                                                                          : QStringLiteral("command");
    fReport.Write(event, {{"terminal", terminal.setup.name},
                          {"term", QString::fromLatin1(FormValue(form, "term"))},
                          {"id", QString::fromLatin1(id)},
                          {"dati", QString::fromLatin1(FormValue(form, "dati"))},
                          {"enciphered", !plain}});
    const QByteArray answer = "<?xml version=\"1.0\"?>\r\n<resp><cmd rc=\"1\"/></resp>\r\n";
    return plain ? answer : Crypt(answer, fSetup.key.toLatin1());
}

// Files (tipo 5) and programs (3) with rc 1, configurations (1) with rc 170;
// the answer is ciphered as the upload was.
QByteArray tTerminalSide::upload(tTerminal& terminal, const QByteArray& contentType, const QByteArray& body)
{
    const qsizetype boundaryAt = contentType.indexOf("boundary=");
    // The boundary is everything after the nine characters of "boundary=": "multipart/form-data;
    // boundary=XyZ" gives "XyZ".
    const QByteArray boundary = boundaryAt < 0 ? QByteArray() : contentType.mid(boundaryAt + 9).trimmed();
    QByteArray key;
    tUpload form = ReadUpload(body, boundary);
    // Tries the body plain first, then with the built-in key, then with the setup key; once a
    // reading is valid no further key is tried. key records the key that worked and stays empty
    // for a plain or unreadable body.
    for (const QByteArray& candidate : {kBuiltInKey, fSetup.key.toLatin1()}) {
        if (form.valid || candidate.isEmpty())
            continue;
        form = ReadUpload(Crypt(body, candidate), boundary);
        if (form.valid)
            key = candidate;
    }
    QJsonObject event{{"terminal", terminal.setup.name},
                      {"kind", QString::fromLatin1(form.kind)},
                      {"name", QString::fromLatin1(form.name)},
                      {"content", QString::fromLatin1(form.content)},
                      {"key", QString::fromLatin1(key)},
                      {"readable", form.valid}};
    // A configuration (kind 1) is accepted with rc 170 and other kinds with rc 1; an unreadable
    // upload, or any upload to a terminal set to refuse files, gets rc 0.
    QByteArray rc = form.kind == "1" ? QByteArrayLiteral("170") : QByteArrayLiteral("1");
    if (!form.valid || terminal.setup.files == tXmlSimTerminal::Files::Refuse)
        rc = "0";
    if (form.valid && form.kind == "1") {
        QDomDocument document;
        document.setContent(form.content.trimmed());
        event.insert("sysid", Text(document, "config/parms/sysid"));
        event.insert("configName", Text(document, "config/parms/name"));
        // Only an accepted configuration replaces the stored one, which both pages then show; its
        // sysid and name are reported either way.
        if (rc != "0")
            terminal.configuration = form.content.trimmed();
    }
    event.insert("rc", QString::fromLatin1(rc));
    fReport.Write(form.kind == "1" ? QStringLiteral("configuration") : QStringLiteral("file"), event);
    // A NoRc terminal answers a file element without rc, whatever rc was.
    const QByteArray answer = terminal.setup.files == tXmlSimTerminal::Files::NoRc
        ? QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n<resp><file/></resp>\r\n")
        : "<?xml version=\"1.0\"?>\r\n<resp><file rc=\"" + rc + "\"/></resp>\r\n";
    // Ciphered with the key the upload was read with, plain otherwise.
    return key.isEmpty() ? answer : Crypt(answer, key);
}
