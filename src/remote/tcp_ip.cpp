#include "remote/tcp_ip.h"

tTcpIp::tTcpIp(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
}

QString tTcpIp::RemoteKey() const
{
    // The separator keeps "10.0.0.1" + "1234" apart from "10.0.0.12" + "234";
    // a port is digits only, so no address can fake it.
    return fAddress + u':' + fPort;
}

bool tTcpIp::IsTcpIp() const
{
    return true;
}

void tTcpIp::CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses)
{
    CheckOwnNumber(numbers);
    CheckRemoteKey(addresses, RemoteKey());
}
