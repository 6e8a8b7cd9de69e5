/*
 * Reads the database forwarder's spool file into tSpoolFigures and gives each link state the name
 * used in output. ReadSpoolFigures opens the file, parses at most kMaxFileBytes of it with
 * ProfileDocument, and reads each key of the [Spool] section as trimmed text. A key that is
 * missing or cannot be read leaves its field at the struct default. Only a file that cannot be
 * opened gives no figures at all.
 */
#include "status/spool_figures.h"

#include "config/files.h"
#include "config/profile_file.h"

#include <QFile>

namespace {

// The forwarder's file is a few lines; anything longer is not its file.
constexpr qint64 kMaxFileBytes = 64 * 1024;

platform::tDateTime readMoment(const QString& text)
{
    // Text that is not ISO 8601 gives an invalid QDateTime, and so 0, which the struct uses for
    // "not said".
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    return moment.isValid() ? platform::FromQDateTime(moment) : 0;
}

} // namespace

QString SpoolFileName()
{
    return ProgramFolder() + QStringLiteral("Quor000.Spool");
}

std::optional<tSpoolFigures> ReadSpoolFigures(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bytes past kMaxFileBytes are never read, so a longer file is parsed from its first 64 KiB
    // only.
    const ProfileDocument document = ProfileDocument::Parse(file.read(kMaxFileBytes));
    const QString section = QStringLiteral("Spool");
    const auto value = [&](const char* key) {
        return document.Value(section, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    tSpoolFigures figures;
    bool numeric = false;
    // A Depth that is negative or not a number leaves depth at 0.
    const qlonglong depth = value("Depth").toLongLong(&numeric);
    if (numeric && depth >= 0)
        figures.depth = depth;
    figures.oldestUnsent = readMoment(value("OldestUnsent"));
    figures.updated = readMoment(value("Updated"));
    // Lower-cased before the compare, so "UP" or "Up" count as up. Any other text leaves
    // Link::Unknown.
    const QString link = value("Link").toLower();
    if (link == QLatin1String("up"))
        figures.link = tSpoolFigures::Link::Up;
    else if (link == QLatin1String("down"))
        figures.link = tSpoolFigures::Link::Down;
    else if (link == QLatin1String("off"))
        figures.link = tSpoolFigures::Link::Off;
    return figures;
}

QString SpoolLinkName(tSpoolFigures::Link link)
{
    switch (link) {
    case tSpoolFigures::Link::Up:
        return QStringLiteral("up");
    case tSpoolFigures::Link::Down:
        return QStringLiteral("down");
    case tSpoolFigures::Link::Off:
        return QStringLiteral("off");
    case tSpoolFigures::Link::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}
