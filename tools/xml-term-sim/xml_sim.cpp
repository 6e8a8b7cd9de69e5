/*
 * Simulated terminals post clockings to the monitor over HTTP and log each step to a shared
 * report. Start writes a "start" event with the terminal layout, gives each terminal a consecutive
 * block of badges and starts one thread per terminal running Run. Each Run builds a record with
 * Record, wraps it with Form, optionally passes it through Crypt, and posts until an XML answer is
 * parsed by ReadAnswer. Stop sets fStopping under fLock and wakes every Pause, so threads leave
 * their loops and can be joined.
 */
#include "xml_sim.h"

#include "body_cipher.h"
#include "sim_report.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonArray>

#include <httplib.h>

namespace {

// Takes the bytes by value and returns them changed, so the caller's buffer is left alone. If
// Derive fails the bytes come back unchanged. The same call is used on the posted body and on the
// received answer.
QByteArray Crypt(QByteArray bytes, const QString& key)
{
    quorhttp::BodyCipher cipher;
    const QByteArray keyText = key.toLatin1();
    if (cipher.Derive(reinterpret_cast<const uint8_t*>(keyText.constData()), static_cast<std::size_t>(keyText.size())))
        cipher.Apply(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    return bytes;
}

// What an XML answer told the terminal: its relay and its display.
void ReadAnswer(const QByteArray& answer, QJsonObject& fields)
{
    // An answer that does not parse leaves fields as it was, so the event is still reported, only
    // without relay or message.
    QDomDocument document;
    if (!document.setContent(answer))
        return;
    const QDomElement resp = document.documentElement();
    const QDomElement relay = resp.firstChildElement(QStringLiteral("rele"));
    // The relay is reported as "id:text", for example attribute id 2 with text 1 gives "2:1".
    if (!relay.isNull())
        fields.insert("relay", relay.attribute(QStringLiteral("id")) + u':' + relay.text());
    const QDomElement message = resp.firstChildElement(QStringLiteral("mess"));
    if (!message.isNull()) {
        fields.insert("messageId", message.firstChildElement(QStringLiteral("id")).text());
        fields.insert("message", message.firstChildElement(QStringLiteral("msg")).text());
    }
    if (resp.hasAttribute(QStringLiteral("term")))
        fields.insert("relayOwner", resp.attribute(QStringLiteral("term")));
}

} // namespace

void tLockedReport::Write(const QString& event, QJsonObject fields)
{
    // The lock serializes writes from every terminal thread, so events of different terminals
    // never interleave inside the underlying report.
    std::lock_guard guard(fLock);
    fReport.Write(event, std::move(fields));
}

tXmlTermSim::tXmlTermSim(tXmlSimSetup setup, tLockedReport& report) : fSetup(std::move(setup)), fReport(report) {}

tXmlTermSim::~tXmlTermSim()
{
    Stop();
}

QByteArray tXmlTermSim::Record(int head, int badge)
{
    // Each field is reduced to its width before formatting, and the hour and minute come from the
    // badge. For example, head 3 and badge 125 give "03", "000125", the fixed digits, hour
    // 125/60%24 = 2 as "02", minute 125%60 = 5 as "05", then "01".
    return QString::asprintf("%02d%06d240131%02d%02d01", head % 100, badge % 1000000, (badge / 60) % 24, badge % 60)
        .toLatin1();
}

QByteArray tXmlTermSim::Form(const tXmlSimSetup& setup, const tXmlSimTerminal& terminal, int index,
                             const QByteArray& record, int head)
{
    // With headByCode, head 3 gives code "07". Since the parser admits heads 0 to 95, the code
    // stays within two digits (at most 99). Otherwise the head is carried only in the record and
    // the code is "00".
    const QByteArray code = terminal.headByCode ? QByteArray::number(4 + head).rightJustified(2, '0')
                                                : QByteArrayLiteral("00");
    return "sys=" + setup.sysId.toUtf8() + "&term=" + terminal.name.toUtf8() + "&id=" + QByteArray::number(index)
        + "&dati=" + code + record;
}

// Badges follow each other across terminals: with firstBadge 1 and counts 40 and 10, the first
// badges are 1 and 41.
void tXmlTermSim::Start()
{
    QJsonArray layout;
    int badge = fSetup.firstBadge;
    std::vector<int> firstBadges;
    for (const tXmlSimTerminal& terminal : fSetup.terminals) {
        QJsonArray heads;
        for (int head : terminal.heads)
            heads.append(head);
        layout.append(QJsonObject{{"name", terminal.name}, {"count", terminal.count}, {"heads", heads}});
        firstBadges.push_back(badge);
        badge += terminal.count;
    }
    fReport.Write(QStringLiteral("start"), {{"terminals", layout}});
    for (int i = 0; i < static_cast<int>(fSetup.terminals.size()); ++i) {
        // Terminals with no clockings, or a setup without a server, still appear in the layout but
        // get no thread.
        if (fSetup.terminals[i].count > 0 && !fSetup.server.isEmpty())
            fThreads.emplace_back([this, i, first = firstBadges[static_cast<std::size_t>(i)]] { Run(i, first); });
    }
}

void tXmlTermSim::Stop()
{
    {
        std::lock_guard guard(fLock);
        // The flag is set under the lock before the notify, so a thread about to wait in Pause
        // cannot miss the wake-up.
        fStopping = true;
    }
    fWake.notify_all();
    for (std::thread& thread : fThreads)
        thread.join();
    // Clearing the list makes a second Stop, such as the one in the destructor, join nothing.
    fThreads.clear();
}

bool tXmlTermSim::Pause(int ms)
{
    std::unique_lock guard(fLock);
    // The predicate makes the wait end at once when stopping, whether it was set before or during
    // the wait.
    fWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return fStopping; });
    return !fStopping;
}

void tXmlTermSim::Run(int terminalIndex, int firstBadge)
{
    const tXmlSimTerminal& terminal = fSetup.terminals[terminalIndex];
    const QString host = fSetup.server.section(u':', 0, -2);
    const int port = fSetup.server.section(u':', -1).toInt();
    httplib::Client client(host.toStdString(), port);
    client.set_keep_alive(fSetup.keepAlive);
    // A terminal sends its request in one piece.
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(2);
    client.set_read_timeout(15);
    client.set_write_timeout(15);
    httplib::Headers headers;
    if (fSetup.keepAlive)
        headers.emplace("Connection", "Keep-Alive");
    const auto stopping = [this] {
        std::lock_guard guard(fLock);
        return fStopping;
    };

    const int intervalMs = terminal.intervalMs >= 0 ? terminal.intervalMs : fSetup.intervalMs;
    for (int index = 0; index < terminal.count && !stopping(); ++index) {
        // Heads are used in turn: with heads 0/1/2, clocking index 4 uses head 1.
        const int head = terminal.heads.isEmpty() ? 0 : terminal.heads[index % terminal.heads.size()];
        const QByteArray record = Record(head, firstBadge + index);
        QByteArray body = Form(fSetup, terminal, index, record, head);
        if (!fSetup.key.isEmpty())
            body = Crypt(body, fSetup.key);
        const QJsonObject clocking{{"terminal", terminal.name}, {"head", head}, {"record", QString::fromLatin1(record)}};
        // The same body is posted again on every attempt until an answer is accepted or the
        // simulator stops. The attempt number is counted from 1 in each "posted" event.
        for (int attempt = 1; !stopping(); ++attempt) {
            QJsonObject posted = clocking;
            posted.insert("attempt", attempt);
            fReport.Write(QStringLiteral("posted"), posted);
            const httplib::Result result =
                client.Post("/timbra", headers, body.constData(), static_cast<std::size_t>(body.size()),
                            "application/x-www-form-urlencoded");
            if (!result) {
                QJsonObject failed = clocking;
                failed.insert("error", QString::fromStdString(httplib::to_string(result.error())));
                fReport.Write(QStringLiteral("failed"), failed);
                // Stopping the client drops its connection, so the next attempt opens a new one.
                client.stop();
                Pause(fSetup.retryMs);
                continue;
            }
            QByteArray answer = QByteArray::fromStdString(result->body);
            if (!fSetup.key.isEmpty())
                answer = Crypt(answer, fSetup.key);
            // A 200 whose body does not start as XML is treated like any other refusal and posted
            // again.
            if (result->status == 200 && answer.startsWith("<?xml")) {
                QJsonObject answered = clocking;
                ReadAnswer(answer, answered);
                fReport.Write(QStringLiteral("answered"), answered);
                break;
            }
            QJsonObject refused = clocking;
            refused.insert("status", result->status);
            refused.insert("page", QString::fromLatin1(answer));
            fReport.Write(QStringLiteral("refused"), refused);
            Pause(fSetup.retryMs);
        }
        if (intervalMs > 0)
            Pause(intervalMs);
    }
    // "done" is reported only when the thread ends without being stopped, so it marks a terminal
    // that finished all its clockings.
    if (!stopping())
        fReport.Write(QStringLiteral("done"), {{"terminal", terminal.name}});
}
