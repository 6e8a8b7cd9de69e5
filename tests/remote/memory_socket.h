#pragma once

#include "remote/tcp_socket.h"

#include <QList>

// A socket that connects nowhere: it records what the line asks of it, and
// the test plays the terminal server by firing its events.
class tMemorySocket : public TCustomSocket {
public:
    struct Attempt {
        QString address;
        bool numeric;
        quint16 port;
    };

    QList<Attempt> opened;
    QList<QByteArray> written;
    QByteArray incoming;
    bool connected = false;
    int closes = 0;

    void Open(const QString& address, bool numeric, quint16 port) override
    {
        opened << Attempt{address, numeric, port};
    }
    void Close() override
    {
        ++closes;
        if (std::exchange(connected, false) && OnDisconnect)
            OnDisconnect();
    }
    bool Connected() const override { return connected; }
    int SendBuf(const QByteArray& bytes) override
    {
        if (!connected)
            return -1;
        written << bytes;
        return static_cast<int>(bytes.size());
    }
    QByteArray ReceiveText() override { return std::exchange(incoming, QByteArray()); }

    void Accept()
    {
        connected = true;
        OnConnect();
    }
    void Arrive(const QByteArray& bytes)
    {
        incoming += bytes;
        OnRead();
    }
    void Fail(int error) { OnError(error); }
    // The server closed the connection.
    void Drop()
    {
        connected = false;
        OnDisconnect();
    }
};
