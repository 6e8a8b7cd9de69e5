#pragma once

#include "spooled_clocking.h"

#include <string>
#include <vector>

namespace quor000 {

// The database server that many sites file into. Every call may block on
// the network: only the forwarder's thread makes them.
class ClockingServer {
public:
    virtual ~ClockingServer() = default;

    // Connects and makes sure the table is there; false when the server
    // cannot be reached or refuses.
    virtual bool Connect() = 0;
    // Files the batch in one transaction; true only once the server has
    // committed it. A clocking the server already holds is not stored twice.
    virtual bool Send(const std::vector<SpooledClocking>& batch) = 0;
    virtual void Disconnect() = 0;
    // The server's words for the last failure.
    virtual std::string LastError() const = 0;
};

} // namespace quor000
