#pragma once

#include "engine/polled_line.h"
#include "engine/port_factory.h"

#include <QTimer>

#include <memory>

// A serial port with terminals on it; LINE is the port number counted from 0.
// Its task polls the terminals while acquisition runs.
class tSerialLine : public tPolledLine {
public:
    static constexpr int kRetryDelayMs = 3000;

    tSerialLine(tElement* parent, int32_t id, QString descr, QString kind);
    ~tSerialLine() override;

    int32_t fLineNo = 0;
    // Bits per second: 1200, 2400, 4800 or 9600.
    int32_t fSpeed = 2400;
    // 'O', 'E' or 'N'.
    QChar fParity = u'O';
    int32_t fDataBits = 7;
    int32_t fStopBits = 1;

    // Destroyed before the task: its events call this line.
    std::unique_ptr<TCustomComm> fPort;

    // 0 when n is a serial port number, else the structure error.
    static int CheckPortLine(int32_t n);

    int GetLineNumber() const override;
    bool IsLine() const override;
    QString GetDisplayText() const override;

    void ConnectionError(const QString& text) override;
    void OpenLine() override;
    void CloseLine() override;
    void StopTimer() override;
    void SetAnswerChar(uint8_t c) override;
    int GetRetryDelay() override;

    // The port's received-bytes event.
    virtual void DataArrived(int count);
    // The port's carrier-detect event; a plain serial line ignores it.
    virtual void ModemStatusChanged();

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;

protected:
    // Opens the port anew with the line's settings, its events bound to this
    // line; false with the port's reason when it cannot be opened.
    bool OpenPort(QString& reason);
    // Closes the port, logged as the line's.
    void ClosePort();
    int Dispatch(const QByteArray& text, int timeoutMs) override;
    int WriteRequest(const QByteArray& bytes) override;
    QByteArray TakeWaiting() override;
    QByteArray ReplyOnTimeout() override;

private:
    void CancelTurnAround();

    // The turn-around of a two-wire bus (option "Rs485"): a request waits
    // here until the terminal that spoke last has released the bus.
    QTimer fTurnAround;
    QByteArray fPendingRequest;
    int fPendingTimeoutMs = 0;
};
