#pragma once

#include "model/element.h"

// A line reaching its terminals over one TCP connection to a terminal server.
// Never created on its own: the kinds that the structure names derive from it.
class tTcpIp : public tElement {
public:
    tTcpIp(tElement* parent, int32_t id, QString descr, QString kind);

    // Dotted IPv4 address or host name.
    QString fAddress;
    // Decimal digits.
    QString fPort;

    // The key under which this line claims its remote end.
    QString RemoteKey() const;

    bool IsTcpIp() const override;
    void CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses) override;
};
