/*
 * Runs the QuorHTTP server on loopback for tests, with one handler on "/t" that records each
 * request and answers through a replaceable callback. Start sets the limits, starts the server
 * with onEvent as its event callback and registers handle for "/t". handle copies the request into
 * `seen` and onEvent appends to `events`. Because both callbacks are static functions called from
 * server threads, the state they touch is static and guarded by `lock`. TearDown stops the server
 * before clearing that state and restores okAnswer, so each test starts with no records and the
 * default answer.
 */
#pragma once

#include "quorvin/quorhttp.h"
#include "raw_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Takes the buffer from QuorHTTP_GetMem, so it can be released with QuorHTTP_FreeMem as some
// BadAnswers cases do; the text is copied without a terminator, and bodyLength carries its size.
inline void SetBody(QuorHTTPResponse& response, std::string_view body)
{
    response.body = static_cast<char*>(QuorHTTP_GetMem(static_cast<int32_t>(body.size())));
    std::memcpy(response.body, body.data(), body.size());
    response.bodyLength = static_cast<int32_t>(body.size());
}

// Fills the slot at headerCount and then advances it, so the caller must keep headerCount below
// the size of the header array.
inline void AddHeader(QuorHTTPResponse& response, uint8_t kind, const char* value)
{
    response.headers[response.headerCount].kind = kind;
    std::strcpy(response.headers[response.headerCount].value, value);
    ++response.headerCount;
}

// A server on loopback whose one handler, on "/t", records what it was given
// and answers as the test says.
class ServerTest : public ::testing::Test {
protected:
    // The body is copied into `body` while handle runs; tests read it from there rather than
    // through the pointer in `record`.
    struct Seen {
        QuorHTTPRequest record;
        std::string body;
        bool bodyEndsWithNul = false;
    };
    struct Event {
        int32_t event;
        int32_t status;
    };
    using Answer = std::function<int32_t(QuorHTTPRequest&, QuorHTTPResponse&)>;

    // Stopping first means no server thread is still inside handle or onEvent while the shared
    // records are cleared and the answer is reset.
    void TearDown() override
    {
        QuorHTTP_Stop();
        QuorHTTP_SetServerLimits(nullptr);
        std::lock_guard guard(lock);
        seen.clear();
        events.clear();
        answer = okAnswer;
    }

    // Port 0 is passed to StartEx and the port in use is read back. The checks are EXPECT rather
    // than ASSERT, so a failed start still returns whatever QuorHTTP_ServerPort reports.
    uint16_t Start(const QuorHTTPServerLimits& limits = {}, uint16_t maxConnections = 8,
                   const char* addresses = nullptr)
    {
        EXPECT_NE(QuorHTTP_SetServerLimits(&limits), 0);
        EXPECT_NE(QuorHTTP_StartEx(0, maxConnections, nullptr, &onEvent, addresses), 0);
        EXPECT_NE(QuorHTTP_SetHandler("/t", &handle), 0);
        return QuorHTTP_ServerPort();
    }

    // Returns a copy taken under the lock, so a test can inspect it while server threads keep
    // appending.
    static std::vector<Seen> Requests()
    {
        std::lock_guard guard(lock);
        return seen;
    }

    static std::vector<Event> Events()
    {
        std::lock_guard guard(lock);
        return events;
    }

    // handle copies the answer at the start of each request, so a new answer applies to requests
    // that arrive after this call.
    static void SetAnswer(Answer given)
    {
        std::lock_guard guard(lock);
        answer = std::move(given);
    }

    static int32_t okAnswer(QuorHTTPRequest&, QuorHTTPResponse& response)
    {
        response.status = 200;
        SetBody(response, "ok");
        return QUORHTTP_KEEP_CONNECTION;
    }

private:
    // The record and the answer are copied under the lock, and the answer runs only after the lock
    // is released. A slow or throwing answer therefore never holds up onEvent or other requests.
    // Reading the byte at body[bodyLength] records whether the body arrives NUL-terminated. The
    // answer's return value is passed back to the server as the connection verdict.
    static int32_t handle(void*, QuorHTTPRequest* request, QuorHTTPResponse* response, void*)
    {
        Answer current;
        {
            std::lock_guard guard(lock);
            Seen one{*request, std::string(request->body, static_cast<std::size_t>(request->bodyLength)),
                     request->body[request->bodyLength] == '\0'};
            seen.push_back(one);
            current = answer;
        }
        return current(*request, *response);
    }

    static void onEvent(int32_t event, int32_t status, const char*, uint16_t, int32_t)
    {
        std::lock_guard guard(lock);
        events.push_back({event, status});
    }

    static inline std::mutex lock;
    static inline std::vector<Seen> seen;
    static inline std::vector<Event> events;
    static inline Answer answer = okAnswer;
};
