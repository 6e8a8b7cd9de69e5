#pragma once

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_report.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QTcpSocket;
class tSimScheduler;

// Whoever answers a call once the modem has dialled: a simulated bus (a site)
// or a TCP endpoint.
class tCallPeer : public QObject {
    Q_OBJECT
public:
    ~tCallPeer() override = default;

    // Begins a call: answered() or failed() follows.
    virtual void Call() = 0;
    // Bytes from the caller.
    virtual void Send(const QByteArray& bytes) = 0;
    virtual void HangUp() = 0;
    // The program ends: a last word for the report.
    virtual void End() {}

signals:
    void answered();
    void failed();
    // Bytes for the caller.
    void data(const QByteArray& bytes);
    // The far end went away in the middle of the call.
    void lost();
};

// A bus of terminals behind the number, each call a new connection to it. A
// data frame the bus breaks off (its drop fault) drops the carrier there.
class tSitePeer final : public tCallPeer {
    Q_OBJECT
public:
    tSitePeer(tSimScheduler& scheduler, tBusSetup setup, const QString& reportFile);

    bool ReportOpen() const { return fReportFile.isEmpty() || fReport.IsOpen(); }
    void Call() override;
    void Send(const QByteArray& bytes) override { fLine.FromMonitor(bytes); }
    void HangUp() override {}
    void End() override { fBus.End(); }
    int Remaining() const { return fBus.Remaining(); }

private:
    QString fReportFile;
    tMemoryTransport fLine;
    tSimReport fReport;
    tSimBus fBus;
};

// A call carried on to host:port, for devices that speak their own protocol
// behind the modem.
class tBridgePeer final : public tCallPeer {
    Q_OBJECT
public:
    tBridgePeer(QString host, quint16 port);
    ~tBridgePeer() override;

    void Call() override;
    void Send(const QByteArray& bytes) override;
    void HangUp() override;

private:
    QString fHost;
    quint16 fPort;
    std::unique_ptr<QTcpSocket> fSocket;
    bool fConnected = false;
};
