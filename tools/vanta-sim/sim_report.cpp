/*
 * Appends each device event as one compact JSON line to a report file, and reads such a file back,
 * either all its lines or those of one event. The file is opened anew for every event, so each
 * line has been written out and the file closed again by the time Append returns.
 */
#include "sim_report.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

tSimReport::tSimReport(QString path) : fPath(std::move(path)) {}

void tSimReport::Append(const QString& device, const QString& event, QJsonObject fields)
{
    // An empty path turns reporting off.
    if (fPath.isEmpty())
        return;
    // Inserted after the caller's fields, so these three keys override any fields of the same
    // name.
    fields.insert(QStringLiteral("t"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("device"), device);
    fields.insert(QStringLiteral("event"), event);
    // The lock covers only the file write, so lines from sessions on different threads never
    // interleave.
    std::lock_guard lock(fLock);
    QFile file(fPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
}

std::vector<QJsonObject> ReadSimReport(const QString& path, const QString& event)
{
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // The empty piece after the final newline is not a JSON object and is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && (event.isEmpty() || document.object().value(u"event").toString() == event))
            lines.push_back(document.object());
    }
    return lines;
}
