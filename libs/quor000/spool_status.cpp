/*
 * Builds the spool status text, stamped with the local time of writing, and hands it to
 * ReplaceFileAtomically.
 */
#include "spool_status.h"

#include "ini_section.h"

#include <ctime>

namespace quor000 {

std::string IsoLocalTime(const std::string& filed)
{
    // "2024-05-01 08:30:12.345" keeps its first 19 characters and becomes "2024-05-01T08:30:12";
    // an empty time stays empty.
    std::string iso = filed.substr(0, 19);
    if (iso.size() > 10 && iso[10] == ' ')
        iso[10] = 'T';
    return iso;
}

bool WriteSpoolStatus(const std::string& path, const char* link, const SpoolSummary& spool)
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char updated[32];
    std::strftime(updated, sizeof updated, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string content = "[Spool]\r\nDepth=" + std::to_string(spool.depth)
        + "\r\nOldestUnsent=" + IsoLocalTime(spool.oldestFiled) + "\r\nLink=" + link + "\r\nUpdated=" + updated
        + "\r\n";
    return ReplaceFileAtomically(path, content);
}

} // namespace quor000
