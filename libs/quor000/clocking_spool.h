#pragma once

#include "spooled_clocking.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quor000 {

// How much is waiting to be sent.
struct SpoolSummary {
    int64_t depth = 0;
    std::string oldestFiled;  // as SpooledClocking::filed; empty when nothing waits
};

// The clockings filed locally for the server, read in the order of filing.
// Reading never holds up a filing.
class ClockingSpool {
public:
    virtual ~ClockingSpool() = default;

    // Up to most clockings filed after seq, oldest first; empty when there
    // are none or the spool cannot be read.
    virtual std::vector<SpooledClocking> After(int64_t seq, std::size_t most) = 0;
    virtual SpoolSummary Summary(int64_t afterSeq) = 0;
};

} // namespace quor000
