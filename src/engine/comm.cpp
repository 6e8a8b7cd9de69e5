/*
 * Implements the serial port on QSerialPort. DoOpen turns the device name into a path, opens it
 * read-write and applies the line settings, closing the port again if they fail. While the port is
 * open, readyRead, errorOccurred and a 100 ms carrier timer call the handlers through Dispatch,
 * which shows any handler exception to the operator. fCarrier keeps the last carrier level seen,
 * so OnRLSD hears only changes. A resource error closes the port and then calls OnDeviceLost.
 */
#include "engine/comm.h"

#include "config/options.h"
#include "engine/engine_log.h"
#include "platform/operator_service.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

constexpr int kCarrierPollMs = 100;

// The system error behind a failure QSerialPort reports by kind only.
int SystemCode(QSerialPort::SerialPortError error)
{
    // Maps QSerialPort error kinds to errno values for ECommError; any kind not listed, NoError
    // and ResourceError included, becomes EIO.
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    case QSerialPort::UnsupportedOperationError:
        return ENOTTY;
    default:
        return EIO;
    }
}

QSerialPort::Parity ToQt(TParity parity)
{
    switch (parity) {
    case TParity::paNone:
        return QSerialPort::NoParity;
    case TParity::paOdd:
        return QSerialPort::OddParity;
    case TParity::paEven:
        return QSerialPort::EvenParity;
    case TParity::paMark:
        return QSerialPort::MarkParity;
    case TParity::paSpace:
        return QSerialPort::SpaceParity;
    }
    // Reached only with a value outside the enumerators; it falls back to no parity.
    return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(TStopbits bits)
{
    switch (bits) {
    case TStopbits::sb10:
        return QSerialPort::OneStop;
    case TStopbits::sb15:
        return QSerialPort::OneAndHalfStop;
    case TStopbits::sb20:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

bool IsPseudoTerminal(const QString& portName)
{
    // Matches both a bare "pts/N" name and a full "/dev/pts/N" path.
    return portName.startsWith(QLatin1String("pts/")) || portName.startsWith(QLatin1String("/dev/pts/"));
}

} // namespace

TComm::TComm()
{
    fCarrierPoll.setInterval(kCarrierPollMs);
    connect(&fCarrierPoll, &QTimer::timeout, this, &TComm::PollCarrier);
    connect(&fPort, &QSerialPort::readyRead, this, &TComm::DispatchRxChar);
    connect(&fPort, &QSerialPort::errorOccurred, this, &TComm::PortError);
}

TComm::~TComm()
{
    Close();
}

QString TComm::DevicePath() const
{
    // Accepts "comN" in any letter case, optionally after the "\\.\" prefix, so "COM3" and
    // "\\.\com3" both give port 3; any other name is returned unchanged as a path.
    static const QRegularExpression comN(QStringLiteral(R"(^(?:\\\\\.\\)?com(\d+)$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comN.match(DeviceName());
    if (!m.hasMatch())
        return DeviceName();
    bool ok = false;
    const int number = m.captured(1).toInt(&ok);
    // A number that does not parse, such as one with too many digits, gives an empty path, which
    // DoOpen rejects with ENOENT.
    return ok ? SerialDeviceName(number) : QString();
}

bool TComm::Enabled() const
{
    return fPort.isOpen();
}

void TComm::DoOpen()
{
    const QString path = DevicePath();
    if (path.isEmpty())
        throw ECommError(QStringLiteral("Error accessing specified device"), ENOENT);
    const QFileInfo info(path);
    // A regular file or a directory at the path is refused before opening; a path that does not
    // exist still goes on to open, so its error comes from QSerialPort.
    if (info.exists() && (info.isFile() || info.isDir()))
        throw ECommError(QStringLiteral("Invalid device handle, access denied"), -1);
    fPort.setPortName(path);
    if (!fPort.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = fPort.error();
        // Cleared so that later error() checks in CarrierDetect and PollCarrier do not see this
        // failure again.
        fPort.clearError();
        // A device that is not a serial line gets the same message as a file path, with code -1.
        if (error == QSerialPort::UnsupportedOperationError)
            throw ECommError(QStringLiteral("Invalid device handle, access denied"), -1);
        throw ECommError(QStringLiteral("Error accessing specified device"), SystemCode(error));
    }
    try {
        // On a settings failure the port is closed before rethrowing, so Open leaves it closed.
        ApplySettings();
    } catch (const ECommError&) {
        fPort.close();
        throw;
    }
    // Reset so that a carrier already up at open is reported by the first poll as a change.
    fCarrier = false;
    // The timer runs only when evRlsd is monitored, and the monitored events cannot change while
    // the port is open.
    if (MonitorEvents().testFlag(TCommEventType::evRlsd))
        fCarrierPoll.start();
}

void TComm::DoClose()
{
    fCarrierPoll.stop();
    fPort.close();
}

void TComm::ApplySettings()
{
    // Each one is tried, so that a device refusing one still takes the others.
    bool applied = fPort.setBaudRate(BaudRateValue(BaudRate()));
    applied = fPort.setParity(ToQt(Parity())) && applied;
    applied = fPort.setStopBits(ToQt(Stopbits())) && applied;
    // The data-bits enumerators map to QSerialPort values by adding 4, so da5 (1) gives 5 and da8
    // (4) gives 8; da4 has no counterpart and is refused without calling the setter.
    applied = Databits() != TDatabits::da4 &&
              fPort.setDataBits(static_cast<QSerialPort::DataBits>(static_cast<int>(Databits()) + 4)) && applied;
    // The code reflects only the error the port holds after the last setter; da4 reports EINVAL.
    const int code = Databits() == TDatabits::da4 ? EINVAL : SystemCode(fPort.error());
    fPort.clearError();
    if (applied)
        return;
    // A pseudo-terminal has no framing: the simulators of the terminals work
    // whatever parity and character size it refuses.
    if (IsPseudoTerminal(fPort.portName())) {
        qCInfo(lcComm) << fPort.portName() << "refuses some line settings";
        return;
    }
    throw ECommError(QStringLiteral("Error updating DataControlBlock"), code);
}

int TComm::Write(const QByteArray& data)
{
    if (!Enabled())
        return -1;
    const qint64 written = fPort.write(data);
    // Hands the bytes to the driver now, as far as it takes them without waiting.
    fPort.flush();
    // An empty buffer returns 0; a partial or failed write gives -1.
    return written == data.size() ? static_cast<int>(written) : -1;
}

QByteArray TComm::Read(int count)
{
    if (!Enabled() || count <= 0)
        return {};
    // QSerialPort returns at most the bytes waiting, so fewer than count may come back.
    return fPort.read(count);
}

int TComm::InQueue()
{
    return Enabled() ? static_cast<int>(fPort.bytesAvailable()) : -1;
}

void TComm::SetDtr(bool raise)
{
    if (!Enabled())
        throw ECommError(QStringLiteral("Port not open, unable to complete operation"), -1);
    // A refusal is only logged: the port stays open and the caller is not told.
    if (!fPort.setDataTerminalReady(raise)) {
        qCInfo(lcComm) << fPort.portName() << "refuses to set DTR:" << fPort.errorString();
        fPort.clearError();
    }
}

bool TComm::CarrierDetect()
{
    if (!Enabled())
        return false;
    const QSerialPort::PinoutSignals pins = fPort.pinoutSignals();
    // A failed read of the pins reports no carrier rather than raising.
    if (fPort.error() != QSerialPort::NoError) {
        fPort.clearError();
        return false;
    }
    return pins.testFlag(QSerialPort::DataCarrierDetectSignal);
}

void TComm::PollCarrier()
{
    const QSerialPort::PinoutSignals pins = fPort.pinoutSignals();
    if (fPort.error() != QSerialPort::NoError) {
        qCInfo(lcComm) << fPort.portName() << "cannot report carrier detect:" << fPort.errorString();
        fPort.clearError();
        // Polling stops at the first failure, so a device without modem signals is logged once,
        // not every 100 ms.
        fCarrierPoll.stop();
        return;
    }
    const bool carrier = pins.testFlag(QSerialPort::DataCarrierDetectSignal);
    if (carrier == fCarrier)
        return;
    fCarrier = carrier;
    if (OnRLSD)
        Dispatch(OnRLSD);
}

void TComm::DispatchRxChar()
{
    // The count passed is bytesAvailable when the handler runs, which may cover several arrivals.
    if (OnRxChar && MonitorEvents().testFlag(TCommEventType::evRxChar))
        Dispatch([this] { OnRxChar(static_cast<int>(fPort.bytesAvailable())); });
}

void TComm::PortError(QSerialPort::SerialPortError error)
{
    // Only ResourceError, the kind Qt reports when the device becomes unavailable, closes the
    // port; other errors are left to the calls that meet them.
    if (error != QSerialPort::ResourceError || !Enabled())
        return;
    qCWarning(lcComm) << fPort.portName() << "lost:" << fPort.errorString();
    DoClose();
    // Cleared after the close, so a later Open starts without this error.
    fPort.clearError();
    if (OnDeviceLost)
        Dispatch(OnDeviceLost);
}

void TComm::Dispatch(std::function<void()> handler)
{
    try {
        // Only std::exception and its subclasses, ECommError among them, are caught.
        handler();
    } catch (const std::exception& error) {
        Operator().ShowMessage(QString::fromStdString(error.what()));
    }
}
