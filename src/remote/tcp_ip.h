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
    QString fPort = QStringLiteral("6604");
    // Milliseconds: pause between polls, reply timeouts for data and for short
    // answers, wait between polling rounds, wait before reconnecting.
    int32_t fPauseTime = 20000;
    int32_t fDataTime = 5000;
    int32_t fEotTime = 5000;
    int32_t fInterval = 1000;
    int32_t fRetryDelay = 32000;
    // fAddress is given to the socket as a numeric address, not resolved as
    // a host name; decided at load and after every edit.
    bool fNumericAddress = false;

    // Four dot-separated numbers 0..255 in their plain decimal form, the
    // first and the last at least 1.
    static bool IsNumericAddress(const QString& address);

    // The key under which this line claims its remote end.
    QString RemoteKey() const;

    bool IsTcpIp() const override;
    void CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses) override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
    void AfterLoad() override;
};
