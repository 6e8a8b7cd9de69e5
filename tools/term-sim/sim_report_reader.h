#pragma once

// Reading a simulator's report (sim_report.h) while the simulator still
// writes it. Header only, so that tests and benchmarks use it without
// linking the simulators.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <utility>

// The events added to a report since the last call. A last line without its
// end is still being written: it waits for the next call.
class tReportLines {
public:
    explicit tReportLines(QString fileName) : fFileName(std::move(fileName)) {}

    QList<QJsonObject> ReadNew()
    {
        QList<QJsonObject> events;
        QFile file(fFileName);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(fOffset))
            return events;
        const QByteArray bytes = file.readAll();
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end < 0)
            return events;
        fOffset += end + 1;
        for (const QByteArray& line : bytes.left(end).split('\n')) {
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                events.append(document.object());
        }
        return events;
    }

private:
    QString fFileName;
    qint64 fOffset = 0;
};

// What a terminal simulator's events add up to: "remaining" (absent until the
// simulator has started), the lists "acknowledged" (clockings the monitor
// acknowledged, each with "terminal", "sub" (-1: none) and "record"), "times",
// "legal", "messages" and "rows" (file rows), "terminals" (each "address",
// "remaining" and its "subs"), and the counts "polls" (known once the
// simulator has ended), "repeats", "badFramesReceived", "faultsInjected",
// "drops" and "connections".
class tBusReport {
public:
    explicit tBusReport(QString fileName) : fLines(std::move(fileName)) {}

    QJsonObject Read()
    {
        for (const QJsonObject& event : fLines.ReadNew())
            Add(event);
        QJsonObject summary{{"acknowledged", fAcknowledged},
                            {"times", fTimes},
                            {"legal", fLegal},
                            {"messages", fMessages},
                            {"rows", fRows},
                            {"polls", fPolls},
                            {"repeats", fRepeats},
                            {"badFramesReceived", fBadFrames},
                            {"faultsInjected", fFaults},
                            {"drops", fDrops},
                            {"connections", fConnections}};
        if (fStarted) {
            int remaining = 0;
            QJsonArray terminals;
            for (const QJsonValue& value : fLayout) {
                const QJsonObject terminal = value.toObject();
                const int address = terminal["address"].toInt();
                QJsonArray subs;
                for (const QJsonValue& sub : terminal["subs"].toArray()) {
                    const int subAddress = sub.toObject()["address"].toInt();
                    const int left = fRemaining[{address, subAddress}];
                    remaining += left;
                    subs.append(QJsonObject{{"address", subAddress}, {"remaining", left}});
                }
                const int left = fRemaining[{address, -1}];
                remaining += left;
                terminals.append(QJsonObject{{"address", address}, {"remaining", left}, {"subs", subs}});
            }
            summary.insert("remaining", remaining);
            summary.insert("terminals", terminals);
        }
        return summary;
    }

private:
    void Add(QJsonObject event)
    {
        const QString kind = event.take("event").toString();
        const std::pair<int, int> where{event["terminal"].toInt(), event["sub"].toInt(-1)};
        if (kind == u"start") {
            fStarted = true;
            fLayout = event["terminals"].toArray();
            for (const QJsonValue& value : fLayout) {
                const QJsonObject terminal = value.toObject();
                const int address = terminal["address"].toInt();
                fRemaining[{address, -1}] = terminal["remaining"].toInt();
                for (const QJsonValue& sub : terminal["subs"].toArray())
                    fRemaining[{address, sub.toObject()["address"].toInt()}] = sub.toObject()["remaining"].toInt();
            }
        } else if (kind == u"clocking") {
            --fRemaining[where];
            fAcknowledged.append(event);
        } else if (kind == u"added") {
            ++fRemaining[where];
        } else if (kind == u"time") {
            fTimes.append(event);
        } else if (kind == u"legal") {
            fLegal.append(event);
        } else if (kind == u"message") {
            fMessages.append(event);
        } else if (kind == u"row") {
            fRows.append(event);
        } else if (kind == u"repeat") {
            ++fRepeats;
        } else if (kind == u"badFrame") {
            ++fBadFrames;
        } else if (kind == u"fault") {
            ++fFaults;
            if (event["kind"].toString() == u"drop")
                ++fDrops;
        } else if (kind == u"connection") {
            ++fConnections;
        } else if (kind == u"end") {
            fPolls = event["polls"].toInt();
        }
    }

    tReportLines fLines;
    bool fStarted = false;
    QJsonArray fLayout;
    std::map<std::pair<int, int>, int> fRemaining;
    QJsonArray fAcknowledged;
    QJsonArray fTimes;
    QJsonArray fLegal;
    QJsonArray fMessages;
    QJsonArray fRows;
    int fPolls = 0;
    int fRepeats = 0;
    int fBadFrames = 0;
    int fFaults = 0;
    int fDrops = 0;
    int fConnections = 0;
};
