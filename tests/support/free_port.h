#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <cstdint>

// A loopback port nobody listens on at this moment; 0 when none could be had.
inline uint16_t FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
