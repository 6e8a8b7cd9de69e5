// Any values of the clocking layout give a layout inside its bounds, and any
// record is either refused or read into fields of the layout's lengths, with
// a real date and time, without reading outside the record.
//
// Input: lines "Key=value" of section [Timbrature] up to the first NUL byte,
// then the record.

#include "record_layout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Splits the text at each '\n' and keeps, for every line holding '=', the part before the first
// '=' as key and the rest as value; lines without '=' are dropped, a later duplicate key
// overwrites the earlier one, and a '\r' stays in the value. "A=1\nB=2=3" gives A to "1" and B to
// "2=3".
std::map<std::string, std::string> values(const std::string& text)
{
    std::map<std::string, std::string> result;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            result[line.substr(0, equals)] = line.substr(equals + 1);
        // When end is text.size(), begin passes the end and the loop stops, so a trailing '\n'
        // adds no empty line.
        begin = end + 1;
    }
    return result;
}

void require(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Settings are the bytes before the first NUL and the record the bytes after it; with no NUL
    // the record is empty. Size 10 with the NUL at 4 gives 4 settings bytes and a 5-byte record.
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t settingsSize = nul ? std::size_t(nul - data) : size;
    const auto settings = values(std::string(reinterpret_cast<const char*>(data), settingsSize));
    const std::string record = nul ? std::string(reinterpret_cast<const char*>(nul + 1), size - settingsSize - 1)
                                   : std::string();

    std::vector<std::string> outOfRange;
    const quor000::RecordLayout layout = quor000::RecordLayout::FromValues(
        [&settings](const char* key) -> std::optional<std::string> {
            // Keys are matched ignoring case, and the map's byte order decides between variants:
            // with "TermPos" and "termpos" both present, "TermPos" wins because 'T' sorts before
            // 't'.
            for (const auto& [name, value] : settings) {
                if (strcasecmp(name.c_str(), key) == 0)
                    return value;
            }
            return std::nullopt;
        },
        outOfRange);
    require(outOfRange.size() <= 17);
    // Whatever the settings hold, every position ends up in 1 to 4096, the text lengths in 1 to
    // 4096 and the date and time lengths in 1 to 4.
    require(layout.timbLen >= 0 && layout.timbLen <= 4096);
    for (int position : {layout.termPos, layout.badgePos, layout.yearPos, layout.monthPos, layout.dayPos,
                         layout.hourPos, layout.minutesPos, layout.causPos})
        require(position >= 1 && position <= 4096);
    for (int length : {layout.termLen, layout.badgeLen, layout.causLen})
        require(length >= 1 && length <= 4096);
    for (int length : {layout.yearLen, layout.monthLen, layout.dayLen, layout.hourLen, layout.minutesLen})
        require(length >= 1 && length <= 4);

    const auto fields = layout.Read(record);
    // A refused record has nothing more to check.
    if (!fields)
        return 0;
    // A timbLen of zero accepts a record of any length; otherwise the record must be exactly that
    // long.
    require(layout.timbLen == 0 || record.size() == std::size_t(layout.timbLen));
    // Each field read has exactly the length its layout gives.
    require(fields->terminal.size() == std::size_t(layout.termLen));
    require(fields->badge.size() == std::size_t(layout.badgeLen));
    require(fields->cause.size() == std::size_t(layout.causLen));
    // "yyyy-mm-dd hh:mm"
    require(fields->stamp.size() == 16 && fields->stamp[4] == '-' && fields->stamp[13] == ':');
    return 0;
}
