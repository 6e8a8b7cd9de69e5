#pragma once

#include <QString>

// Section [Status] of the options file: where the status page listens. The
// field names are the keys of the file.
struct tStatusOptions {
    QString Port;                         // empty: no status page
    QString Address = QStringLiteral("127.0.0.1");

    bool operator==(const tStatusOptions&) const = default;
};

// Reads the section; missing keys take their defaults.
tStatusOptions ReadStatusOptions();
