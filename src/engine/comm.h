#pragma once

#include "engine/custom_comm.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

// The serial port of the program, on QSerialPort. Bytes arriving are handed
// to OnRxChar by the event loop; carrier detect is polled while the port is
// open and watched. A device that cannot report or drive modem signals (a
// pseudo-terminal) is logged for developers and otherwise left alone.
class TComm : public QObject, public TCustomComm {
    Q_OBJECT
public:
    TComm();
    ~TComm() override;

    // The device path DeviceName stands for.
    QString DevicePath() const;

    bool Enabled() const override;
    int Write(const QByteArray& data) override;
    QByteArray Read(int count) override;
    int InQueue() override;
    void SetDtr(bool raise) override;
    bool CarrierDetect() override;

protected:
    void DoOpen() override;
    void DoClose() override;
    void ApplySettings() override;

private:
    void DispatchRxChar();
    void PollCarrier();
    void PortError(QSerialPort::SerialPortError error);
    // Runs an event handler; a failure is told to the operator, as nothing
    // above the event loop could handle it.
    void Dispatch(std::function<void()> handler);

    QSerialPort fPort;
    QTimer fCarrierPoll;
    bool fCarrier = false;
};
