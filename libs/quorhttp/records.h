#pragma once

#include "quorvin/quorhttp.h"

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorhttp {

// Every field 0, the end mark -1.
void ClearRecord(QuorHTTPRequest& request);
void ClearRecord(QuorHTTPResponse& response);

// A body lent to a callback through a record: a copy that the callback may
// change in place, freed afterwards unless the callback took it by setting
// the record's body to NULL.
class LentBody {
public:
    explicit LentBody(std::string_view bytes);
    ~LentBody();
    LentBody(const LentBody&) = delete;
    LentBody& operator=(const LentBody&) = delete;

    bool Allocated() const { return fData != nullptr; }
    // Puts the body into the record; call Settle with the record afterwards.
    template <typename Record>
    void Lend(Record& record)
    {
        record.body = fData;
        record.bodyLength = static_cast<int32_t>(fLength);
    }
    template <typename Record>
    void Settle(const Record& record)
    {
        if (record.body == nullptr)
            fData = nullptr;
    }

private:
    char* fData = nullptr;
    std::size_t fLength = 0;
};

// A request as the server received it, as a record without its body. 0 when
// it fits; otherwise the status that refuses it: 405 for a method other than
// GET or POST, 414 for a target that does not fit, 431 for a header that does
// not fit or one header too many, 400 for a NUL in a header.
int FillRequestRecord(const httplib::Request& request, QuorHTTPRequest& record);

// A handler's answer as cpp-httplib sends it, with the status text kept
// apart (cpp-httplib writes its own reason phrase). False when the answer
// cannot go out as it stands.
bool AnswerFromRecord(const QuorHTTPResponse& record, httplib::Response& answer, std::string& statusText);

// Where a sender's request goes: the record's host, with its port or 80.
struct Destination {
    std::string host;
    int port = 80;
};

// A sender's request record as cpp-httplib sends it. False when the record
// cannot be sent as it stands.
bool RequestFromRecord(const QuorHTTPRequest& record, Destination& destination, httplib::Request& request);

// The answer a sender received, as a record without its body. False when it
// does not fit.
bool FillResponseRecord(const httplib::Response& answer, QuorHTTPResponse& record);

} // namespace quorhttp
