#pragma once

#include "remote/tcp_ip.h"

// The TCP/IP line as the structure file and the editor create it.
class tTServer : public tTcpIp {
public:
    tTServer(tElement* parent, int32_t id, QString descr, QString kind)
        : tTcpIp(parent, id, std::move(descr), std::move(kind))
    {
        fPicture = picture::kTerminalServer;
    }
};
