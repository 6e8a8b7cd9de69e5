#pragma once

#include <QJsonObject>
#include <QString>

#include <mutex>
#include <vector>

// What the simulated devices received, one JSON object per line, appended
// and flushed as it happens, so a test can compare it with what the monitor
// filed while the simulator still runs. Every line has "device" and "event":
//   login {user, ok}          clocking {terminal, id, flag, record}
//   status {answer}           time {terminal, time}
//   file {terminal, name, size, sha256}   file_refused {terminal, name, code}
//   fetched {terminal, name, size}        command {terminal, text}
//   version {terminal}        call {how: connected, hung up, dropped}
class tSimReport {
public:
    explicit tSimReport(QString path);
    void Append(const QString& device, const QString& event, QJsonObject fields = {});

private:
    std::mutex fLock;
    QString fPath;
};

// The lines of a report, all or those of one event; lines that are not JSON
// objects are passed over.
std::vector<QJsonObject> ReadSimReport(const QString& path, const QString& event = {});
