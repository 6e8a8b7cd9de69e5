#pragma once

#include "sim_device.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

// A device's TCP endpoint on 127.0.0.1: a master's port, or the far end of a
// dial-up call that a modem simulator bridges to. A few connections at a
// time, each its own session, each closed after kIdleSeconds of silence.
class tSimTcpEndpoint final : public QObject {
    Q_OBJECT
public:
    // Empty when the port cannot be bound; error says why.
    static std::unique_ptr<tSimTcpEndpoint> Open(tSimDevice& device, quint16 port, QString& error);
    ~tSimTcpEndpoint() override;

    QString Endpoint() const;

private:
    struct Connection;
    tSimTcpEndpoint(tSimDevice& device, int descriptor, quint16 port);
    void Accept();
    void Close(Connection* connection, const QString& how, const QByteArray& lastWords = {});

    tSimDevice& fDevice;
    int fDescriptor;
    quint16 fPort;
    std::unique_ptr<QTcpServer> fServer;
    std::vector<std::unique_ptr<Connection>> fConnections;
};

// A remote behind a modem on a pseudo-terminal: the library opens the other
// end as its serial port. In command mode every AT command is answered OK
// and a dial connects (or is answered BUSY); online, the bytes are the line
// protocol until the remote says goodbye, the call drops, or "+++" comes;
// the modem then answers NO CARRIER (or OK) and is in command mode again.
// A caller that closes its port (or dies) drops the call too, as a real
// modem hangs up when DTR falls, so its next opening finds command mode.
class tSimPtyModem final : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<tSimPtyModem> Open(tSimDevice& device, QString& error);
    ~tSimPtyModem() override;

    QString Endpoint() const { return fPath; }

private:
    enum class ModemState { Command, Online };
    tSimPtyModem(tSimDevice& device, int master, int slave, int callerWatch, QString path);
    void SetState(ModemState state, const QString& how);
    void ReadAvailable();
    // Counts the callers' opens and closes of the port so far; the call is
    // dropped when the last caller lets go. Taken before every read, so that
    // a close is always seen before the bytes of the next opening.
    void TakeOpensAndCloses();
    void Released();
    void Command(const QByteArray& line);
    void Write(const QByteArray& bytes);

    tSimDevice& fDevice;
    int fMaster;
    int fSlave;
    int fCallerWatch;
    int fCallers = 0;
    QString fPath;
    std::unique_ptr<QSocketNotifier> fNotifier;
    std::unique_ptr<QSocketNotifier> fCallerNotifier;
    std::unique_ptr<QTimer> fIdle;
    ModemState fState = ModemState::Command;
    QByteArray fCommandLine;
    std::unique_ptr<tSimSession> fSession;
};
