#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

enum class TBaudRate {
    cbr110, cbr300, cbr600, cbr1200, cbr2400, cbr4800, cbr9600, cbr14400,
    cbr19200, cbr38400, cbr56000, cbr57600, cbr115200, cbr128000, cbr256000,
};
enum class TParity { paNone, paOdd, paEven, paMark, paSpace };
enum class TStopbits { sb10, sb15, sb20 };
enum class TDatabits { da4, da5, da6, da7, da8 };

// Device events, in the order in which events reported together are handled.
enum class TCommEventType : uint16_t {
    evBreak = 0x40,
    evCTS = 0x08,
    evDSR = 0x10,
    evError = 0x80,
    evRing = 0x100,
    evRlsd = 0x20,
    evRxChar = 0x01,
    evRxFlag = 0x02,
    evTxEmpty = 0x04,
};
Q_DECLARE_FLAGS(TCommEvents, TCommEventType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCommEvents)

int BaudRateValue(TBaudRate rate);

// A failure of the port: the reason followed by " (Error: code) ".
class ECommError : public std::runtime_error {
public:
    ECommError(const QString& reason, int code);
    int Code() const { return fCode; }
    QString Text() const { return QString::fromStdString(what()); }

private:
    int fCode;
};

// A serial port as the engine uses it: settings, received-bytes and
// carrier-detect events on the main thread, reads of the waiting bytes,
// writes that never block. The settings are kept while the port is closed
// and applied at the next Open; a change while open is applied at once.
class TCustomComm {
public:
    TCustomComm() = default;
    virtual ~TCustomComm() = default;
    TCustomComm(const TCustomComm&) = delete;
    TCustomComm& operator=(const TCustomComm&) = delete;

    // Bytes have arrived; the count is what is waiting now.
    std::function<void(int count)> OnRxChar;
    // Carrier detect changed; CarrierDetect() tells its level.
    std::function<void()> OnRLSD;
    // The device went away while open; the port is closed already.
    std::function<void()> OnDeviceLost;

    // "ComN" is the device of that port number in the options' [Ports]
    // section; anything else is taken as a device path. Refused while open.
    const QString& DeviceName() const { return fDeviceName; }
    void SetDeviceName(const QString& name);
    TCommEvents MonitorEvents() const { return fMonitorEvents; }
    void SetMonitorEvents(TCommEvents events);
    TBaudRate BaudRate() const { return fBaudRate; }
    void SetBaudRate(TBaudRate rate);
    TParity Parity() const { return fParity; }
    void SetParity(TParity parity);
    TStopbits Stopbits() const { return fStopbits; }
    void SetStopbits(TStopbits bits);
    TDatabits Databits() const { return fDatabits; }
    void SetDatabits(TDatabits bits);

    // Closes first when open. Raises ECommError and stays closed on failure.
    void Open();
    // Nothing when closed.
    void Close();
    virtual bool Enabled() const = 0;
    // The byte count when the whole buffer was queued, else -1.
    virtual int Write(const QByteArray& data) = 0;
    // At most count of the waiting bytes.
    virtual QByteArray Read(int count) = 0;
    // Bytes waiting to be read; -1 when closed.
    virtual int InQueue() = 0;
    // Raises "Port not open, unable to complete operation" when closed.
    virtual void SetDtr(bool raise) = 0;
    virtual bool CarrierDetect() = 0;

protected:
    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    // The speed, parity, stop and data bits now set; called only while open.
    virtual void ApplySettings() = 0;
    void RefuseWhileOpen() const;

private:
    void SettingChanged();

    QString fDeviceName = QStringLiteral("Com2");
    TCommEvents fMonitorEvents{0x1FF};
    TBaudRate fBaudRate = TBaudRate::cbr9600;
    TParity fParity = TParity::paNone;
    TStopbits fStopbits = TStopbits::sb10;
    TDatabits fDatabits = TDatabits::da8;
};
