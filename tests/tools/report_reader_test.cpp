/*
 * Checks the report readers against a report file that the test writes by hand. tReportLines
 * returns each complete new line of JSON exactly once. tBusReport sums up a bus run from all its
 * events, so a summary can be read again as the file grows.
 */
#include "sim_report_reader.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ReportReader : public ::testing::Test {
protected:
    // Opens and closes the file on each call, so the bytes are written out before the next read.
    void append(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    QTemporaryDir folder;
    // Declared after folder, which must exist first to give the path.
    QString path = folder.filePath("report.jsonl");
};

TEST_F(ReportReader, TakesWholeLinesOnlyAndEachOnce)
{
    tReportLines lines(path);
    EXPECT_TRUE(lines.ReadNew().isEmpty()) << "no file yet";
    // The third line has no newline yet, so it is held back until the rest arrives.
    append("{\"event\":\"a\"}\n{\"event\":\"b\"}\n{\"event\":");
    QList<QJsonObject> events = lines.ReadNew();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1]["event"].toString(), "b");
    append("\"c\"}\n");
    events = lines.ReadNew();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["event"].toString(), "c");
    EXPECT_TRUE(lines.ReadNew().isEmpty());
}

TEST_F(ReportReader, SumsUpABusAsItsEventsSay)
{
    tBusReport report(path);
    EXPECT_FALSE(report.Read().contains("remaining")) << "not started";
    // Terminal 1 starts with 2 and loses A, leaving 1. Sub 1 of terminal 3 starts with 1, gains B
    // and loses C, leaving 1. That makes 2 remaining in all.
    append(R"({"event":"start","ms":0,"terminals":[{"address":1,"remaining":2},{"address":3,"remaining":0,"subs":[{"address":1,"remaining":1}]}]}
{"event":"clocking","ms":5,"terminal":1,"sub":-1,"record":"A"}
{"event":"added","ms":6,"terminal":3,"sub":1,"record":"B"}
{"event":"clocking","ms":7,"terminal":3,"sub":1,"record":"C"}
{"event":"fault","ms":8,"kind":"drop"}
{"event":"fault","ms":8,"kind":"noReply"}
{"event":"connection","ms":9}
{"event":"repeat","ms":9}
{"event":"badFrame","ms":9}
{"event":"message","ms":9,"terminal":1,"sub":-1,"code":84,"text":"HANKS"}
{"event":"row","ms":9,"terminal":1,"sub":-1,"code":40,"text":"ROW"}
{"event":"time","ms":9,"terminal":1,"value":"2024-03-09 14:05:07"}
{"event":"legal","ms":9,"terminal":1,"value":"2024-03-31 02:00 -> 03:00"}
)");
    QJsonObject summary = report.Read();
    EXPECT_EQ(summary["remaining"].toInt(), 2);
    const QJsonArray terminals = summary["terminals"].toArray();
    ASSERT_EQ(terminals.size(), 2);
    EXPECT_EQ(terminals[0]["remaining"].toInt(), 1);
    EXPECT_EQ(terminals[1]["remaining"].toInt(), 0);
    EXPECT_EQ(terminals[1]["subs"][0]["remaining"].toInt(), 1);
    const QJsonArray acknowledged = summary["acknowledged"].toArray();
    ASSERT_EQ(acknowledged.size(), 2);
    EXPECT_EQ(acknowledged[1]["sub"].toInt(), 1);
    EXPECT_EQ(acknowledged[1]["record"].toString(), "C");
    // Both fault events count as injected, but only the drop kind counts as a drop.
    EXPECT_EQ(summary["faultsInjected"].toInt(), 2);
    EXPECT_EQ(summary["drops"].toInt(), 1);
    EXPECT_EQ(summary["connections"].toInt(), 1);
    EXPECT_EQ(summary["repeats"].toInt(), 1);
    EXPECT_EQ(summary["badFramesReceived"].toInt(), 1);
    EXPECT_EQ(summary["messages"][0]["text"].toString(), "HANKS");
    EXPECT_EQ(summary["rows"][0]["text"].toString(), "ROW");
    EXPECT_EQ(summary["times"].toArray().size(), 1);
    EXPECT_EQ(summary["legal"].toArray().size(), 1);
    EXPECT_EQ(summary["polls"].toInt(), 0) << "known at the end";

    append("{\"event\":\"end\",\"ms\":10,\"polls\":7}\n");
    // The whole file is summed again, and the two clockings still count once each.
    summary = report.Read();
    EXPECT_EQ(summary["polls"].toInt(), 7);
    EXPECT_EQ(summary["acknowledged"].toArray().size(), 2) << "nothing counted twice";
}

} // namespace
