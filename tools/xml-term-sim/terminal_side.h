#pragma once

#include "xml_sim_setup.h"

#include <QByteArray>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class tLockedReport;

// The side of the simulated terminals that the monitor reaches: each terminal
// with an address answers the UDP state request there and serves HTTP
// ("/status.xml", "/config.xml", "/command", "/files") as the devices do, on
// the event loop of the thread that made it.
class tTerminalSide : public QObject {
    Q_OBJECT
public:
    tTerminalSide(const tXmlSimSetup& setup, tLockedReport& report);
    ~tTerminalSide() override;

    // False with the reason when an address or port cannot be bound.
    bool Listen(QString& error);

private:
    struct tTerminal;

    void answerState(tTerminal& terminal);
    void readRequest(tTerminal& terminal, QTcpSocket* socket);
    QByteArray serve(tTerminal& terminal, const QByteArray& method, const QByteArray& path,
                     const QByteArray& contentType, const QByteArray& body, int& status);
    QByteArray command(tTerminal& terminal, const QByteArray& body);
    QByteArray upload(tTerminal& terminal, const QByteArray& contentType, const QByteArray& body);

    tXmlSimSetup fSetup;
    tLockedReport& fReport;
    std::vector<std::unique_ptr<tTerminal>> fTerminals;
    // What each connection has sent of its request so far.
    std::map<QTcpSocket*, QByteArray> fReceived;
};
