/*
 * Gives tests a blocking IPv4 TCP client that sends bytes exactly as given and parses HTTP replies
 * by hand. Received bytes collect in fPending, and ReadReply takes one head and its Content-Length
 * body off the front, leaving any rest for the next call, so back-to-back replies are read in
 * order. A 10-second receive timeout ends a read from a silent server with failure, and
 * ClosedByServer tells that timeout apart from a real close.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A client that writes exactly the bytes a test gives, to see what the server
// makes of them. Reads give up after a generous time rather than hang.
class RawClient {
public:
    explicit RawClient(uint16_t port, const char* address = "127.0.0.1")
    {
        fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval patience{10, 0};
        // SO_RCVTIMEO makes recv fail after 10 seconds without data instead of blocking.
        setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, address, &server.sin_addr);
        fConnected = ::connect(fSocket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawClient() { ::close(fSocket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return fConnected; }

    // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE and ending the test
    // process.
    void Send(std::string_view bytes) { ::send(fSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Header returns one stored value for a lower-case name, or an empty string when the name is
    // absent.
    struct Reply {
        int status = 0;
        std::string statusLine;
        std::multimap<std::string, std::string> headers;  // names in lower case
        std::string body;

        std::string Header(const std::string& name) const
        {
            const auto found = headers.find(name);
            return found == headers.end() ? std::string() : found->second;
        }
    };

    // The next whole answer; nothing when the connection ended first.
    std::optional<Reply> ReadReply()
    {
        std::size_t headEnd;
        while ((headEnd = fPending.find("\r\n\r\n")) == std::string::npos)
            if (!receive())
                return std::nullopt;
        Reply reply;
        const std::string head = fPending.substr(0, headEnd);
        fPending.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        reply.statusLine = head.substr(0, lineEnd);
        // Characters 9 to 11 of a line like HTTP/1.1 200 OK hold the code, here 200.
        reply.status = std::atoi(reply.statusLine.substr(9, 3).c_str());
        while (lineEnd != std::string::npos) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            // lineEnd points at the CRLF before each header line. For the head HTTP/1.1 200 OK,
            // CRLF, A: b, lineEnd is 15 and next is npos, so the line taken is A: b, stored with
            // name a and value b.
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? next : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers.emplace(name, line.substr(line.find_first_not_of(' ', colon + 1)));
            lineEnd = next;
        }
        // Without a Content-Length header, strtoul reads an empty string and gives 0, so the body
        // is empty.
        const std::size_t length = std::strtoul(reply.Header("content-length").c_str(), nullptr, 10);
        while (fPending.size() < length)
            if (!receive())
                return std::nullopt;
        reply.body = fPending.substr(0, length);
        fPending.erase(0, length);
        return reply;
    }

    // True when the server closed the connection (after anything still
    // unread); false when it still holds it open.
    bool ClosedByServer()
    {
        while (receive()) {
        }
        return fClosed;
    }

private:
    bool receive()
    {
        char buffer[4096];
        const ssize_t n = ::recv(fSocket, buffer, sizeof buffer, 0);
        if (n > 0) {
            fPending.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        // A timeout also returns false but leaves fClosed false, which lets ClosedByServer tell a
        // silent open server from one that closed or reset.
        fClosed = n == 0 || errno == ECONNRESET;
        return false;
    }

    int fSocket = -1;
    bool fConnected = false;
    bool fClosed = false;
    std::string fPending;
};
