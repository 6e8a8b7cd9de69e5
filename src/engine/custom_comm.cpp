/*
 * Keeps the settings of TCustomComm and routes changes. The device name and the monitored events
 * are refused while the port is open. Line settings are stored, and when the port is open they are
 * applied at once through ApplySettings. Open always closes before calling DoOpen.
 */
#include "engine/custom_comm.h"

int BaudRateValue(TBaudRate rate)
{
    // Indexed by the enumerator's position, which follows the same order, so cbr9600 (6) gives
    // 9600.
    static constexpr int values[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return values[static_cast<int>(rate)];
}

// The message is the reason followed by " (Error: code) ", so code 2 gives "... (Error: 2) " with
// a trailing space.
ECommError::ECommError(const QString& reason, int code)
    : std::runtime_error(QStringLiteral("%1 (Error: %2) ").arg(reason).arg(code).toStdString()), fCode(code)
{
}

void TCustomComm::RefuseWhileOpen() const
{
    if (Enabled())
        throw ECommError(QStringLiteral("Device already assigned (open)"), -1);
}

void TCustomComm::SettingChanged()
{
    if (Enabled())
        ApplySettings();
}

void TCustomComm::SetDeviceName(const QString& name)
{
    RefuseWhileOpen();
    fDeviceName = name;
}

void TCustomComm::SetMonitorEvents(TCommEvents events)
{
    RefuseWhileOpen();
    fMonitorEvents = events;
}

void TCustomComm::SetBaudRate(TBaudRate rate)
{
    // The value is stored before ApplySettings runs, so it is kept for the next Open even if
    // applying it throws.
    fBaudRate = rate;
    SettingChanged();
}

void TCustomComm::SetParity(TParity parity)
{
    fParity = parity;
    SettingChanged();
}

void TCustomComm::SetStopbits(TStopbits bits)
{
    fStopbits = bits;
    SettingChanged();
}

void TCustomComm::SetDatabits(TDatabits bits)
{
    fDatabits = bits;
    SettingChanged();
}

void TCustomComm::Open()
{
    Close();
    DoOpen();
}

void TCustomComm::Close()
{
    if (Enabled())
        DoClose();
}
