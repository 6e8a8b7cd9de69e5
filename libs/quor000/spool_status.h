#pragma once

#include "clocking_spool.h"

#include <string>

namespace quor000 {

// The file that tells other programs (the monitor's status page) how the
// spool stands: section [Spool] with Depth, OldestUnsent, Link (up, down or
// off) and Updated, written whole by renaming a temporary file over it so
// that a reader never sees half of it.
bool WriteSpoolStatus(const std::string& path, const char* link, const SpoolSummary& spool);

// "yyyy-mm-dd hh:mm:ss[.mmm]" as ISO 8601 to the second, "yyyy-mm-ddThh:mm:ss".
std::string IsoLocalTime(const std::string& filed);

} // namespace quor000
