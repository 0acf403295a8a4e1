// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny HTTP server on 127.0.0.1 (an ephemeral port) for the version-check tests. It answers
// each path from a fixed table, one connection at a time, and stops by itself after its
// lifetime at the latest. A "silent" answer accepts the connection and never replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace updatestest
{

// Tables fill this by position, so the field order is part of its use: { 200, body, "", false,
// true, true } sets truncated, the sixth field. A new field belongs at the end, or the existing
// tables would shift.
struct Answer
{
    int status = 200;
    std::string body;
    std::string headers;     // extra header lines, each ending in "\r\n"
    bool silent = false;     // accept, read the request, never answer
    bool sized = true;       // send Content-Length (else the body ends when the connection closes)
    // Works only together with sized, because the doubled number goes into Content-Length: a
    // 15-byte body is announced as 30. An empty body still announces 0.
    bool truncated = false;  // announce twice the body's length, send the body, close
};

// The constructor binds the socket and starts the worker, which accepts a connection, reads its
// path, looks up the answer and replies before it accepts the next. The worker alone touches
// routes and parked until it is joined. The test's thread reads the port, fixed before the worker
// starts, and the atomic request count.
class LoopbackServer
{
public:
    // If bind or listen fails, no worker starts and port() stays 0, so a test sees failed requests
    // instead of a hang.
    explicit LoopbackServer (std::map<std::string, Answer> table,
                             std::chrono::milliseconds lifetime = std::chrono::seconds (30))
        : routes (std::move (table)), deadline (std::chrono::steady_clock::now() + lifetime)
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so parallel test runs don't collide.
        // getsockname below reads back which one it chose.
        address.sin_port = 0;

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::listen (listener, 8) == 0)
        {
            socklen_t length = sizeof (address);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
            boundPort = ntohs (address.sin_port);
            // Starts last, when the listener and boundPort have their final values, so neither
            // needs a lock.
            worker = std::thread ([this] { serve(); });
        }
    }

    ~LoopbackServer()
    {
        // Must be set before the join, since the worker's loops leave when timeLeft() turns false.
        // Without it the join would last until the deadline.
        stopping = true;

        if (worker.joinable())
            worker.join();

        // Closed after the join, because the worker may still be adding to this list while it
        // runs.
        for (int fd : parked)
            ::close (fd);

        if (listener >= 0)
            ::close (listener);
    }

    int port() const { return boundPort; }
    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (boundPort) + path; }
    int requests() const { return requestCount.load(); }

    // Counts from the server's construction, not from this call, so n is a total. The counter is
    // read once more at the end, so a request that arrives during the last sleep still counts.
    bool waitForRequests (int n, std::chrono::milliseconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;

        while (requestCount.load() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return requestCount.load() >= n;
    }

private:
    bool timeLeft() const { return ! stopping && std::chrono::steady_clock::now() < deadline; }

    void serve()
    {
        while (timeLeft())
        {
            pollfd p { listener, POLLIN, 0 };

            // The 20 ms timeout brings the loop back to timeLeft() even when nobody connects. A
            // plain accept would block there and hold up the destructor's join.
            if (::poll (&p, 1, 20) <= 0)
                continue;

            const int fd = ::accept (listener, nullptr, nullptr);

            if (fd >= 0)
                answer (fd);
        }
    }

    // The request's path, read within two seconds and 8 KB; empty when none came.
    std::string readPath (int fd)
    {
        std::string request;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);

        // Reads until the blank line that ends the request's headers. The size is checked before
        // each read of up to 1024 bytes, so the text can end a little above 8192.
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 8192
               && std::chrono::steady_clock::now() < end && timeLeft())
        {
            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 20) <= 0)
                continue;

            char buffer[1024];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            // Zero means the client closed its side and a negative value is an error. What has
            // arrived so far is still parsed below.
            if (n <= 0)
                break;

            request.append (buffer, (size_t) n);
        }

        // In "GET /newer HTTP/1.1" the spaces are at 3 and 10, so the result is the 6 characters
        // from 4 on, "/newer". With no space at all, first + 1 wraps to 0, and the test below
        // returns an empty path before substr is reached.
        const auto first = request.find (' ');
        const auto second = request.find (' ', first + 1);
        return first == std::string::npos || second == std::string::npos ? std::string()
                                                                         : request.substr (first + 1, second - first - 1);
    }

    void answer (int fd)
    {
        const auto path = readPath (fd);

        if (path.empty())
        {
            ::close (fd);
            return;
        }

        // Counted before the reply is chosen, so silent and unknown paths count too, and
        // waitForRequests can see a request that gets no answer. A connection without a readable
        // path has already returned uncounted.
        ++requestCount;
        const auto found = routes.find (path);
        const Answer a = found != routes.end() ? found->second : Answer { 404, "{}" };

        if (a.silent)
        {
            // The socket stays open, since closing it would tell the client at once that no answer
            // is coming. The destructor closes it.
            parked.push_back (fd);
            return;
        }

        // The extra headers go in before the blank line that ends the header block, which is why
        // each must bring its own line end.
        std::string reply = "HTTP/1.1 " + std::to_string (a.status) + " " + reason (a.status) + "\r\n"
                            "Content-Type: application/json\r\nConnection: close\r\n" + a.headers;

        if (a.sized)
            reply += "Content-Length: " + std::to_string (a.body.size() * (a.truncated ? 2 : 1)) + "\r\n";

        reply += "\r\n" + a.body;
        sendAll (fd, reply);
        ::close (fd);
    }

    void sendAll (int fd, const std::string& data)
    {
        size_t sent = 0;

        while (sent < data.size() && timeLeft())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return. Otherwise
            // SIGPIPE would end the whole test process.
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return; // the client gave up
            // send may take only part of the data, so the next pass goes on from here.
            sent += (size_t) n;
        }
    }

    static std::string reason (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 302: return "Found";
            case 404: return "Not Found";
            default:  return "Status";
        }
    }

    std::map<std::string, Answer> routes;
    std::chrono::steady_clock::time_point deadline;
    int listener = -1;
    int boundPort = 0;
    std::vector<int> parked;
    std::atomic<int> requestCount { 0 };
    std::atomic<bool> stopping { false };
    std::thread worker;
};

} // namespace updatestest
