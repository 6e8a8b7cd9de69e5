#pragma once

// What the end-to-end runs of the HTTP/XML terminals share: the devices of
// the structure file and how the simulator plays them, the simulator as a
// process, free ports.

#include "e2e/e2e_support.h"
#include "support/end_process.h"
#include "xml_sim_report.h"

#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

#include <csignal>

inline const QString kXmlSim = QStringLiteral(QUORVIN_PROGRAM_DIR "/xml-term-sim");

// One XML device of the installation and how the simulator plays it.
struct Device {
    int id;
    QString name;
    QList<int> heads; // head addresses; their elements are id * 10 + address
    bool byCode = false;
    bool enabled = true;
    // Where the device is reached (10.9.0.<id> when empty) and the
    // simulator's options of its own side ("udp-silent=2", ...).
    QString address = {};
    int testInterval = 0;
    QString sideOptions = {};

    int ElementOf(int head) const { return heads.isEmpty() ? id : id * 10 + head; }

    QByteArray Block() const
    {
        QString text = QStringLiteral("  %1 XMLTERM\n    DESCR '%2'\n%3    IPADDRESS '%6'\n    TYPE ''\n"
                                      "    NAME '%2'\n    SENT FALSE\n    TESTINTERVAL %7\n    KIND %4\n"
                                      "    XMLMODEL 0\n    XMLSTRING ''\n%5    ISDN FALSE\n    LEVEL 1\n")
                           .arg(id)
                           .arg(name, enabled ? QString() : QStringLiteral("    ENABLED FALSE\n"))
                           .arg(heads.isEmpty() ? 0 : 1)
                           .arg(heads.isEmpty() ? QString() : QStringLiteral("    HEADS 4\n"))
                           .arg(address.isEmpty() ? QStringLiteral("10.9.0.%1").arg(id) : address)
                           .arg(testInterval);
        for (int head : heads)
            text += QStringLiteral("    %1 XTERM\n      DESCR 'Head %2'\n      ADDRESS %2\n      TYPE 1\n"
                                   "      PROGRAMMABLE FALSE\n      COMPRESSED FALSE\n      IDMODE 0\n"
                                   "      IDLENGTH 0\n      IDVALUE ''\n      MODEL 1\n    END\n")
                        .arg(ElementOf(head))
                        .arg(head);
        return (text + QStringLiteral("  END\n")).toLatin1();
    }

    QString SimTerminal(int count) const
    {
        QStringList heads;
        for (int head : this->heads)
            heads << QString::number(head);
        QString option = QStringLiteral("name=%1,count=%2").arg(name).arg(count);
        if (!heads.isEmpty())
            option += QStringLiteral(",heads=%1,by=%2").arg(heads.join(u'/'), byCode ? "code" : "data");
        if (!address.isEmpty())
            option += QStringLiteral(",address=") + address;
        if (!sideOptions.isEmpty())
            option += u',' + sideOptions;
        return option;
    }
};

inline uint16_t FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// The simulator as its own process, ended by SIGTERM so that it closes its report.
class XmlSimProcess {
public:
    XmlSimProcess(const QStringList& arguments, const QString& reportFile) : fReport(reportFile)
    {
        fProcess.start(kXmlSim, arguments + QStringList{QStringLiteral("--report"), reportFile});
        fReady = fProcess.waitForStarted() && fProcess.waitForReadyRead(10000)
            && fProcess.readLine().trimmed() == "ready";
    }
    ~XmlSimProcess() { End(); }
    void End() { EndProcess(fProcess); }
    bool Ready() const { return fReady; }
    QString Errors() { return QString::fromLocal8Bit(fProcess.readAllStandardError()); }
    const tXmlSimReport::Summary& Report() { return fReport.Read(); }

private:
    QProcess fProcess;
    tXmlSimReport fReport;
    bool fReady = false;
};

