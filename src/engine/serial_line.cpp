/*
 * Runs a polled line over a serial port. LoadKeys and SaveKeys read and write its settings in a
 * fixed key order. OpenLine configures and opens the port, and binds the port's received-bytes,
 * carrier and device-lost events back to this line. Outgoing requests pass through Dispatch, which
 * writes at once or, when the Rs485 option sets a turn-around delay, parks the request in a
 * single-shot timer that sends it later. Closing, stopping and connection errors cancel a parked
 * request first, so it cannot be written after the line has gone down.
 */
#include "engine/serial_line.h"

#include "config/messages.h"
#include "config/options.h"
#include "engine/engine_log.h"
#include "engine/line.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "platform/acquisition_context.h"


namespace {

// Upper bound for the integer keys read by LoadKeys, the largest signed 32-bit value.
constexpr int32_t kMaxTime = 2147483647;

bool IsSpeed(int32_t speed)
{
    return speed == 1200 || speed == 2400 || speed == 4800 || speed == 9600;
}

bool IsParity(QChar parity)
{
    return parity == u'O' || parity == u'E' || parity == u'N';
}

// Speeds other than 1200, 4800 and 9600 map to 2400.
TBaudRate ToBaudRate(int32_t speed)
{
    switch (speed) {
    case 1200:
        return TBaudRate::cbr1200;
    case 4800:
        return TBaudRate::cbr4800;
    case 9600:
        return TBaudRate::cbr9600;
    default:
        return TBaudRate::cbr2400;
    }
}

// Any parity other than 'E' or 'N' gives odd parity.
TParity ToParity(QChar parity)
{
    if (parity == u'E')
        return TParity::paEven;
    if (parity == u'N')
        return TParity::paNone;
    return TParity::paOdd;
}

} // namespace

tSerialLine::tSerialLine(tElement* parent, int32_t id, QString descr, QString kind)
    : tPolledLine(parent, id, std::move(descr), std::move(kind)), fPort(CreateComm())
{
    fPicture = picture::kLine;
    fTurnAround.setSingleShot(true);
    // When the delay ends, the parked request is taken out, leaving fPendingRequest empty, and
    // sent with its saved timeout.
    QObject::connect(&fTurnAround, &QTimer::timeout,
                     [this] { Transmit(std::exchange(fPendingRequest, QByteArray()), fPendingTimeoutMs); });
}

tSerialLine::~tSerialLine() = default;

int tSerialLine::CheckPortLine(int32_t n)
{
    // Accepts ports 0 to 31, which OpenPort opens as devices Com1 to Com32; any other number gives
    // 23, the structure error.
    return n >= 0 && n <= 31 ? 0 : 23;
}

int tSerialLine::GetLineNumber() const
{
    return fLineNo;
}

bool tSerialLine::IsLine() const
{
    return true;
}

QString tSerialLine::GetDisplayText() const
{
    // The port is shown counted from 1, directly after the kind: fLineNo 0 shows the kind followed
    // by 1.
    return u' ' + QString::number(fId) + u' ' + fKind + QString::number(fLineNo + 1) + u' ' +
           QString::number(fSpeed) + u' ' + fParity + u' ' + QString::number(fDataBits) + u' ' +
           QString::number(fStopBits) + u' ' + fDescr;
}

void tSerialLine::ConnectionError(const QString& text)
{
    // The parked request is dropped before the base handling runs, so it cannot fire after the
    // error.
    CancelTurnAround();
    tPolledLine::ConnectionError(text);
}

void tSerialLine::OpenLine()
{
    QString reason;
    if (!OpenPort(reason)) {
        ConnectionError(Msg("ErrOpenComm"));
        return;
    }
    TransportOpened();
}

bool tSerialLine::OpenPort(QString& reason)
{
    const QString portNumber = QString::number(fLineNo + 1);
    LogEvent(LogLevel::Detail, fId, Msg("OpenComm") + portNumber);
    // The device is chosen while the port is closed.
    fPort->Close();
    try {
        // The device name uses the port counted from 1: fLineNo 2 opens "Com3".
        fPort->SetDeviceName(QStringLiteral("Com") + portNumber);
        fPort->SetBaudRate(ToBaudRate(fSpeed));
        fPort->SetParity(ToParity(fParity));
        // Any value but 8 data bits gives 7, and any value but 2 stop bits gives 1.
        fPort->SetDatabits(fDataBits == 8 ? TDatabits::da8 : TDatabits::da7);
        fPort->SetStopbits(fStopBits == 2 ? TStopbits::sb20 : TStopbits::sb10);
        fPort->SetMonitorEvents(TCommEventType::evBreak | TCommEventType::evError | TCommEventType::evRlsd |
                                TCommEventType::evRxChar);
        // Received bytes go to DataArrived, carrier changes to ModemStatusChanged, and a lost
        // device becomes a connection error.
        fPort->OnRxChar = [this](int count) { DataArrived(count); };
        fPort->OnRLSD = [this] { ModemStatusChanged(); };
        fPort->OnDeviceLost = [this] { ConnectionError(Msg("PortLost")); };
        fPort->Open();
    } catch (const ECommError& error) {
        qCInfo(lcComm) << "line" << fId << "port" << portNumber << error.what();
        // A positive system code is turned into the system's message text; otherwise the
        // exception's own text is used.
        reason = error.Code() > 0 ? SystemErrorText(error.Code()) : error.Text().trimmed();
        return false;
    }
    LogEvent(LogLevel::Detail, fId, Msg("OpenOk"));
    return true;
}

void tSerialLine::CloseLine()
{
    ClosePort();
    // The task hears of the close only after the port has been closed.
    fTask->LineClosed();
}

void tSerialLine::ClosePort()
{
    CancelTurnAround();
    LogEvent(LogLevel::Detail, fId, Msg("CloseComm") + QString::number(fLineNo + 1));
    fPort->Close();
    LogEvent(LogLevel::Detail, fId, Msg("CloseOk"));
}

void tSerialLine::StopTimer()
{
    CancelTurnAround();
    tPolledLine::StopTimer();
}

// A serial line has no answer character to set, so the value is ignored.
void tSerialLine::SetAnswerChar(uint8_t) {}

int tSerialLine::GetRetryDelay()
{
    return kRetryDelayMs;
}

int tSerialLine::Dispatch(const QByteArray& text, int timeoutMs)
{
    // Option Rs485 gives the turn-around delay in milliseconds, and 0 or less sends at once.
    // Otherwise 0 is returned at once and the write happens when the timer fires; a second
    // Dispatch before then replaces the parked request and restarts the timer.
    const int turnAround = Options().Rs485;
    if (turnAround <= 0)
        return Transmit(text, timeoutMs);
    fPendingRequest = text;
    fPendingTimeoutMs = timeoutMs;
    fTurnAround.start(turnAround);
    return 0;
}

void tSerialLine::CancelTurnAround()
{
    fTurnAround.stop();
    fPendingRequest.clear();
}

int tSerialLine::WriteRequest(const QByteArray& bytes)
{
    return fPort->Write(bytes);
}

QByteArray tSerialLine::TakeWaiting()
{
    // Reads exactly the number of bytes the port reports as queued, or nothing when that count is
    // 0.
    const int waiting = fPort->InQueue();
    return waiting > 0 ? fPort->Read(waiting) : QByteArray();
}

QByteArray tSerialLine::ReplyOnTimeout()
{
    // What came without an end letter stays behind: only bytes the port
    // still holds count, as a reply that broke off.
    return TakeWaiting();
}

void tSerialLine::DataArrived(int count)
{
    // A count of 0 or less reads nothing.
    if (count > 0)
        BytesArrived(fPort->Read(count));
}

void tSerialLine::ModemStatusChanged() {}

void tSerialLine::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    // Keys are written in the order LoadKeys expects them.
    tElement::SaveKeys(file, indent);
    tLine::SaveLineKey(file, indent, fLineNo);
    WriteKey(file, indent, QStringLiteral("SPEED"), QString::number(fSpeed));
    WriteKey(file, indent, QStringLiteral("PARITY"), QString(fParity));
    WriteKey(file, indent, QStringLiteral("BITS"), QString::number(fDataBits));
    WriteKey(file, indent, QStringLiteral("STOPBITS"), QString::number(fStopBits));
    WriteKey(file, indent, QStringLiteral("PAUSETIME"), QString::number(fPauseTime));
    WriteKey(file, indent, QStringLiteral("DATATIME"), QString::number(fDataTime));
    WriteKey(file, indent, QStringLiteral("EOTTIME"), QString::number(fEotTime));
    WriteKey(file, indent, QStringLiteral("INTERVAL"), QString::number(fInterval));
}

void tSerialLine::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    // The port number is checked by CheckPortLine.
    fLineNo = tLine::LoadLineKey(scanner, &CheckPortLine);
    scanner.Expect(u"SPEED", 24);
    // Speed is read as any non-negative integer and then checked against the four rates, so the
    // error points at the speed token.
    fSpeed = scanner.ReadInteger(0, kMaxTime, 25);
    if (!IsSpeed(fSpeed))
        scanner.ErrorAtPreviousToken(25);
    scanner.Expect(u"PARITY", 26);
    fParity = scanner.ReadChar(27);
    if (!IsParity(fParity))
        scanner.ErrorAtPreviousToken(27);
    scanner.Expect(u"BITS", 28);
    fDataBits = scanner.ReadInteger(7, 8, 29);
    scanner.Expect(u"STOPBITS", 30);
    fStopBits = scanner.ReadInteger(1, 2, 31);
    scanner.Expect(u"PAUSETIME", 52);
    // Minimum values: pause 5, data 50, end-of-transmission 20, interval 100.
    fPauseTime = scanner.ReadInteger(5, kMaxTime, 53);
    scanner.Expect(u"DATATIME", 54);
    fDataTime = scanner.ReadInteger(50, kMaxTime, 55);
    scanner.Expect(u"EOTTIME", 56);
    fEotTime = scanner.ReadInteger(20, kMaxTime, 57);
    scanner.Expect(u"INTERVAL", 58);
    fInterval = scanner.ReadInteger(100, kMaxTime, 59);
}
