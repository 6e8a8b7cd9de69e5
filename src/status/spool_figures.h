#pragma once

#include "platform/clock.h"

#include <QString>

#include <optional>

// What the database forwarder tells of the clockings it has not sent yet, in
// the file it keeps in the program folder.
struct tSpoolFigures {
    enum class Link { Up, Down, Off, Unknown };

    int64_t depth = 0;                    // rows not sent yet
    platform::tDateTime oldestUnsent = 0; // 0 when none waits
    Link link = Link::Unknown;
    platform::tDateTime updated = 0;      // 0 when the file does not say
};

// Quor000.Spool in the program folder.
QString SpoolFileName();
// The figures of the file; none when it does not exist. Values that cannot
// be read take their defaults.
std::optional<tSpoolFigures> ReadSpoolFigures(const QString& path);
QString SpoolLinkName(tSpoolFigures::Link link);
