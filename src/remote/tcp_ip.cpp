/*
 * Implements a polled line over one TCP connection. The constructor sets terminal-server time
 * defaults and routes the socket's connect, disconnect, read and error events to member handlers.
 * OpenLine starts a connection whose outcome arrives through those handlers, and received bytes go
 * on to BytesArrived. fErrorSeen links SocketError to the disconnect that follows it, so a loss is
 * reported once. SetRemote derives the socket's address form and port number from the text keys
 * after loading and after editing.
 */
#include "remote/tcp_ip.h"

#include "config/messages.h"
#include "engine/engine_log.h"
#include "log/event_log.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "platform/acquisition_context.h"
#include "platform/status_display.h"

#include <QStringList>

namespace {

// Upper bound of every time key LoadKeys reads: the largest int32_t value.
constexpr int32_t kMaxTime = 2147483647;

bool IsDecimalDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

tTcpIp::tTcpIp(tElement* parent, int32_t id, QString descr, QString kind)
    : tPolledLine(parent, id, std::move(descr), std::move(kind)), fSocket(CreateSocket())
{
    fPauseTime = 20000;
    fDataTime = 5000;
    fEotTime = 5000;
    fInterval = 1000;
    fSocket->OnConnect = [this] { SocketConnected(); };
    fSocket->OnDisconnect = [this] { SocketDisconnected(); };
    fSocket->OnRead = [this] { SocketRead(); };
    fSocket->OnError = [this](int error) { SocketError(error); };
    SetRemote();
}

tTcpIp::~tTcpIp() = default;

void tTcpIp::SetRemote()
{
    // Example: port "6604" gives 6604, while "70000" or "" give 0.
    fNumericAddress = IsNumericAddress(fAddress);
    bool ok = false;
    const uint port = fPort.toUInt(&ok);
    fPortNumber = ok && port <= 65535 ? static_cast<quint16>(port) : 0;
}

bool tTcpIp::IsNumericAddress(const QString& address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Rejects empty or non-digit parts, more than three digits and leading zeros, so "010"
        // fails while "0" passes.
        if (!IsDecimalDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        const int value = part.toInt();
        if (value > 255 || ((i == 0 || i == 3) && value < 1))
            return false;
    }
    return true;
}

QString tTcpIp::RemoteKey() const
{
    // The separator keeps "10.0.0.1" + "1234" apart from "10.0.0.12" + "234";
    // a port is digits only, so no address can fake it.
    return fAddress + u':' + fPort;
}

bool tTcpIp::IsTcpIp() const
{
    return true;
}

QString tTcpIp::GetDisplayText() const
{
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + fAddress + QStringLiteral("  ") + fPort + u' ' + fDescr;
}

bool tTcpIp::Edit()
{
    const bool changed = tPolledLine::Edit();
    // Recomputed whatever the dialog returned, so the address form and port number follow the
    // current texts after every edit.
    SetRemote();
    return changed;
}

void tTcpIp::SetInError()
{
    tElement::SetInError();
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->SetInError();
}

void tTcpIp::OpenLine()
{
    LogEvent(LogLevel::Detail, fId, Msg("StartConn") + fAddress);
    // A new attempt: whatever error ended the previous one is past.
    fErrorSeen = false;
    // Clears what fReplies held from the previous connection before the new one starts.
    fReplies.Clear();
    fSocket->Open(fAddress, fNumericAddress, fPortNumber);
}

void tTcpIp::CloseLine()
{
    // When connected, logging ConnClosed and telling the task LineClosed are left to
    // SocketDisconnected; otherwise this method does both itself.
    if (fSocket->Connected()) {
        LogEvent(LogLevel::Detail, fId, Msg("CloseLine") + fAddress);
        fSocket->Close();
        return;
    }
    fSocket->Close();
    LogEvent(LogLevel::Detail, fId, Msg("ConnClosed"));
    fTask->LineClosed();
}

bool tTcpIp::CanExchange() const
{
    return fTask->IsPolling();
}

int tTcpIp::WriteRequest(const QByteArray& bytes)
{
    return fSocket->SendBuf(bytes);
}

QByteArray tTcpIp::TakeWaiting()
{
    return fSocket->Connected() ? fSocket->ReceiveText() : QByteArray();
}

QByteArray tTcpIp::ReplyOnTimeout()
{
    return fReplies.Pending();
}

int tTcpIp::GetRetryDelay()
{
    return fRetryDelay;
}

void tTcpIp::SocketConnected()
{
    LogEvent(LogLevel::Detail, fId, Msg("ConnOk"));
    TransportOpened();
    status_display::SetLastColl(fId, platform::Clock::Now(), true);
}

void tTcpIp::SocketDisconnected()
{
    // std::exchange reads and clears the flag in one step. A disconnect that follows an error is
    // not reported, since SocketError already handled the loss, and the flag is then ready for the
    // next connection.
    if (!std::exchange(fErrorSeen, false)) {
        LogEvent(LogLevel::Detail, fId, Msg("ConnClosed"));
        fTask->LineClosed();
    }
}

void tTcpIp::SocketRead()
{
    BytesArrived(fSocket->ReceiveText());
}

void tTcpIp::CodeReceived(const tReplyAssembler::Piece& piece)
{
    if (piece.codeHasText)
        LogLineData(LogLevel::Detail, fId, piece.bytes);
}

void tTcpIp::SocketError(int error)
{
    // Set before Close so that a disconnect event following it is recognised as part of this
    // error.
    fErrorSeen = true;
    fSocket->Close();
    // A resource-exhaustion error ends the whole program instead of being treated as a lost
    // connection.
    if (IsResourceExhausted(error)) {
        qCWarning(lcComm) << "line" << fId << "socket error" << error << "ends the program";
        EndProgram();
        return;
    }
    // An error while the task is idle only closes the socket, with no log entry, error report or
    // status change.
    if (fTask->fState == TaskState::tsIdle)
        return;
    LogEvent(LogLevel::Error, fId, Msg("ConnLost") + u' ' + fAddress);
    ConnectionError(QString::number(error));
    status_display::SetLastColl(fId, platform::Clock::Now(), false);
}

bool tTcpIp::IsAtRemote(const QString& address, const QString& port) const
{
    // Both parts are compared ignoring case, so "Host" and "host" with the same port count as one
    // remote end.
    return fAddress.compare(address, Qt::CaseInsensitive) == 0 && fPort.compare(port, Qt::CaseInsensitive) == 0;
}

// A remote line claims its number like every element, and where it connects.
void tTcpIp::CheckOwnUnique(tUniqueNumbers& numbers, tUniqueList& addresses)
{
    CheckOwnNumber(numbers);
    CheckRemoteKey(addresses, RemoteKey());
}

void tTcpIp::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    // The base keys come first, then these in the exact order LoadKeys expects them.
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("ADDRESS"), key_writer::Quoted(fAddress));
    WriteKey(file, indent, QStringLiteral("PORT"), key_writer::Quoted(fPort));
    WriteKey(file, indent, QStringLiteral("PAUSETIME"), QString::number(fPauseTime));
    WriteKey(file, indent, QStringLiteral("DATATIME"), QString::number(fDataTime));
    WriteKey(file, indent, QStringLiteral("EOTTIME"), QString::number(fEotTime));
    WriteKey(file, indent, QStringLiteral("INTERVAL"), QString::number(fInterval));
    WriteKey(file, indent, QStringLiteral("RETRYDELAY"), QString::number(fRetryDelay));
}

void tTcpIp::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    // Each key must appear in this order; the times have lower bounds of 10, 500, 500, 100 and
    // 1000.
    scanner.Expect(u"ADDRESS", 15);
    fAddress = scanner.ReadText(16);
    scanner.Expect(u"PORT", 12);
    fPort = scanner.ReadText(13);
    // A port that is empty or holds anything but ASCII digits is reported as an error at its
    // token.
    if (!IsDecimalDigits(fPort))
        scanner.ErrorAtPreviousToken(13);
    scanner.Expect(u"PAUSETIME", 52);
    fPauseTime = scanner.ReadInteger(10, kMaxTime, 53);
    scanner.Expect(u"DATATIME", 54);
    fDataTime = scanner.ReadInteger(500, kMaxTime, 55);
    scanner.Expect(u"EOTTIME", 56);
    fEotTime = scanner.ReadInteger(500, kMaxTime, 57);
    scanner.Expect(u"INTERVAL", 58);
    fInterval = scanner.ReadInteger(100, kMaxTime, 59);
    scanner.Expect(u"RETRYDELAY", 64);
    fRetryDelay = scanner.ReadInteger(1000, kMaxTime, 65);
}

void tTcpIp::AfterLoad()
{
    // LoadKeys only sets the texts, so the numeric-address decision and the port number are
    // derived here.
    SetRemote();
}
