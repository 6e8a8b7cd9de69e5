#pragma once

#include "quorvin/quorhttp.h"
#include "records.h"
#include "unique_fd.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The contract's sender handle is the sender itself. Its exchanges run one
// after the other on its own thread; each ends with one call of the
// completion.
struct QuorHTTPSender {
public:
    // Throws std::system_error when no thread can be had.
    QuorHTTPSender(std::chrono::seconds connectTimeout, std::chrono::seconds transferTimeout,
                   QuorHTTPCompletionFn completion);
    QuorHTTPSender(const QuorHTTPSender&) = delete;
    QuorHTTPSender& operator=(const QuorHTTPSender&) = delete;

    // False when the record cannot be sent or the sender is closing; the
    // body then stays the caller's. Otherwise the body has been taken.
    bool Submit(QuorHTTPRequest& record, void* context);
    // True when every exchange accepted so far has completed.
    bool Wait(std::chrono::seconds limit);
    // Ends the sender and frees it: see QuorHTTP_CloseSender.
    void Close();

private:
    struct Job {
        quorhttp::Destination destination;
        httplib::Request request;
        void* context = nullptr;
    };

    enum class State {
        Open,
        Closing,                  // the exchanges left end as closed, then CloseSender frees it
        ClosingFromItsCompletion, // as Closing, then its own thread frees it
    };

    ~QuorHTTPSender() = default;
    // With fLock held.
    void changeState(State next) { fState = next; }
    bool closing() const { return fState != State::Open; }
    void run();
    uint8_t exchange(Job& job, QuorHTTPResponse& record, std::string& body);
    void complete(Job& job, uint8_t error, QuorHTTPResponse& record, const std::string& body);
    bool onOwnThread() const { return std::this_thread::get_id() == fThread.get_id(); }

    const std::chrono::seconds fConnectTimeout;
    const std::chrono::seconds fTransferTimeout;
    const QuorHTTPCompletionFn fCompletion;

    std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<Job> fQueue;
    int fPending = 0;               // accepted and not yet completed
    State fState = State::Open;
    quorhttp::UniqueFd fInFlight;   // a second descriptor of the running exchange's socket
    std::thread fThread;
};
