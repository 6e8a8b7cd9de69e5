#pragma once

// What an xml-term-sim report adds up to, read while the simulator still
// writes it. Header only, for tests and benchmarks.

#include "sim_report_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>

class tXmlSimReport {
public:
    explicit tXmlSimReport(QString fileName) : fLines(std::move(fileName)) {}

    struct Summary {
        bool started = false;
        int expected = 0;              // clockings of every terminal
        QJsonArray answered;           // "answered" events: terminal, head, record, relay, message...
        QJsonArray refused;            // "refused" events: terminal, record, status, page
        std::map<QString, int> failed; // posts that got no answer, by terminal
        QSet<QString> done;            // terminals whose every clocking was answered
        std::map<QString, int> posts;  // posts by record
        // The terminals' side: state requests ("answered" false when left
        // without reply), commands ("time", "legal"), uploads ("file",
        // "configuration"), each with its "terminal".
        QJsonArray states;
        QJsonArray times;
        QJsonArray legals;
        QJsonArray files;
        QJsonArray configurations;
        int64_t firstPostMs = -1;      // the simulator's clock at the first post
        int64_t lastMs = 0;            // and at the last event
    };

    const Summary& Read()
    {
        for (const QJsonObject& event : fLines.ReadNew())
            Add(event);
        return fSummary;
    }

private:
    void Add(const QJsonObject& event)
    {
        const QString kind = event["event"].toString();
        const QString terminal = event["terminal"].toString();
        fSummary.lastMs = event["ms"].toInteger();
        if (kind == u"start") {
            fSummary.started = true;
            for (const QJsonValue& t : event["terminals"].toArray())
                fSummary.expected += t.toObject()["count"].toInt();
        } else if (kind == u"posted") {
            ++fSummary.posts[event["record"].toString()];
            if (fSummary.firstPostMs < 0)
                fSummary.firstPostMs = fSummary.lastMs;
        } else if (kind == u"answered") {
            fSummary.answered.append(event);
        } else if (kind == u"refused") {
            fSummary.refused.append(event);
        } else if (kind == u"failed") {
            ++fSummary.failed[terminal];
        } else if (kind == u"done") {
            fSummary.done.insert(terminal);
        } else if (kind == u"state") {
            fSummary.states.append(event);
        } else if (kind == u"time") {
            fSummary.times.append(event);
        } else if (kind == u"legal") {
            fSummary.legals.append(event);
        } else if (kind == u"file") {
            fSummary.files.append(event);
        } else if (kind == u"configuration") {
            fSummary.configurations.append(event);
        }
    }

    tReportLines fLines;
    Summary fSummary;
};
