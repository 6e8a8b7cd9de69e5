/*
 * Loads the options file and fills tStatusOptions from its [Status] section, keeping each default
 * where a key is missing and trimming what it reads.
 */
#include "status/status_options.h"

#include "config/files.h"
#include "config/profile_file.h"

tStatusOptions ReadStatusOptions()
{
    const ProfileDocument file = ProfileFile(OptionsFileName()).Load();
    const QString section = QStringLiteral("Status");
    tStatusOptions o;
    o.Port = file.Value(section, QStringLiteral("Port")).value_or(o.Port).trimmed();
    o.Address = file.Value(section, QStringLiteral("Address")).value_or(o.Address).trimmed();
    return o;
}
