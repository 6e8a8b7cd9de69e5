#pragma once

#include <cstdint>
#include <string>

namespace quor000 {

// A clocking filed in the local database and waiting to reach the server,
// with its place in the order of filing.
struct SpooledClocking {
    int64_t seq = 0;
    int32_t elementNo = 0;
    std::string record;
    std::string terminal;
    std::string badge;
    std::string stamp;
    std::string cause;
    std::string filed;  // "yyyy-mm-dd hh:mm:ss.mmm", local time
};

} // namespace quor000
