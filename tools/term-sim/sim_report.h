#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

class tSimScheduler;

// A simulator's report: one JSON object a line, appended and flushed as each
// event happens, so that a reader sees it at once and a busy simulator never
// rewrites what it already said. Every line carries "event" and "ms", the
// simulator's clock when it was written. No file name: nothing is written.
class tSimReport {
public:
    tSimReport(const QString& fileName, const tSimScheduler& clock);

    bool IsOpen() const { return fFile.isOpen(); }
    QString Error() const { return fFile.errorString(); }
    void Write(const QString& event, QJsonObject fields = {});

private:
    QFile fFile;
    const tSimScheduler& fClock;
};
