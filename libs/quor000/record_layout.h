#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor000 {

// What a record holds, read with the clocking layout.
struct ClockingFields {
    std::string terminal;
    std::string badge;
    std::string stamp;   // "yyyy-mm-dd hh:mm"
    std::string cause;
};

// Where the fields of a clocking record are, from section [Timbrature] of the
// options file; positions count from 1.
struct RecordLayout {
    // 0: no fixed length. The monitor then hands over each reply whole as
    // one record, so a record of any length is read by the positions.
    int timbLen = 20;
    int termPos = 1, termLen = 2;
    int badgePos = 3, badgeLen = 6;
    int yearPos = 9, yearLen = 2;
    int monthPos = 11, monthLen = 2;
    int dayPos = 13, dayLen = 2;
    int hourPos = 15, hourLen = 2;
    int minutesPos = 17, minutesLen = 2;
    int causPos = 19, causLen = 2;

    // A value out of its range keeps the default; outOfRange gets one line
    // for each such value.
    static RecordLayout FromOptionsFile(const std::string& optionsFile, std::vector<std::string>& outOfRange);
    // The same from the values of the section's keys, nothing for a missing key.
    static RecordLayout FromValues(const std::function<std::optional<std::string>(const char* key)>& valueOf,
                                   std::vector<std::string>& outOfRange);

    // The fields of an acceptable record: the layout's length, a real date
    // and time of day. Nothing for a record the library must refuse.
    std::optional<ClockingFields> Read(const std::string& record) const;
};

} // namespace quor000
