/*
 * Runs a minimal HTTP server whose single thread accepts a connection, reads the request head,
 * asks the handler for a reply and writes it back before taking the next one. The constructor
 * binds and listens before it starts the thread, so clients can connect as soon as it returns. The
 * test and server threads share the stop flag, which is atomic, and the request log, which the
 * mutex guards. Waits for input are cut into short polls, so the destructor can end the thread
 * even while a connection is held open.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvane::updates::test
{

namespace
{
    // Upper limit on how long one wait for input can delay noticing the stop flag.
    constexpr int pollSliceMs = 20;

    std::string lowerCase (std::string s)
    {
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which a plain char above 127 may be.
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return s;
    }

    std::string trim (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t");
        if (first == std::string::npos)
            return {};
        // For " 12 " first is 1 and the last kept index is 2, which gives a length of 2 and the
        // text "12".
        return s.substr (first, s.find_last_not_of (" \t\r") - first + 1);
    }

    const char* reasonOf (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 307: return "Temporary Redirect";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    void sendAll (int fd, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE
            // would otherwise end the test process. A send may also take only part of the data,
            // hence the loop.
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return; // the client went away; that is its right
            sent += (size_t) n;
        }
    }
}

LoopbackServer::LoopbackServer (Handler h, const char* address) : handler (std::move (h)), host (address)
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        throw std::runtime_error ("socket");

    const int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, so parallel test runs do not collide; getsockname
    // below reads back which one it was.
    addr.sin_port = 0;
    if (::inet_pton (AF_INET, address, &addr.sin_addr) != 1
        || ::bind (listener, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
        || ::listen (listener, 8) != 0)
    {
        ::close (listener);
        throw std::runtime_error ("bind");
    }

    socklen_t length = sizeof (addr);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&addr), &length);
    boundPort = ntohs (addr.sin_port);

    // Started last, because serve uses the listener and the other members at once.
    thread = std::thread ([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // The order matters: the flag ends the loops, join waits for the thread, and only then may the
    // listener be closed, as serve still polls it until then.
    stopping = true;
    thread.join();
    ::close (listener);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    // Returns a copy made under the lock, so the caller can read it while the server goes on
    // recording.
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

int LoopbackServer::requestCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) received.size();
}

void LoopbackServer::serve()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, pollSliceMs) <= 0)
            continue;

        const int client = ::accept (listener, nullptr, nullptr);
        if (client < 0)
            continue;

        answer (client);
        ::close (client);
    }
}

void LoopbackServer::answer (int client)
{
    // Read the request head (a GET has no body), for at most two seconds.
    std::string head;
    // Only silent polls add to waited: 100 of them at 20 ms reach the limit, while a poll that
    // brings data adds nothing.
    for (int waited = 0; head.find ("\r\n\r\n") == std::string::npos && waited < 2000 && ! stopping; )
    {
        pollfd p { client, POLLIN, 0 };
        if (::poll (&p, 1, pollSliceMs) <= 0)
        {
            waited += pollSliceMs;
            continue;
        }

        char buffer[4096];
        const auto n = ::recv (client, buffer, sizeof (buffer), 0);
        // A closed connection, an error or a head that has grown past 64 KiB ends the exchange
        // without a reply or a log entry.
        if (n <= 0 || head.size() > 65536)
            return;
        head.append (buffer, (size_t) n);
    }

    Request request;
    size_t lineEnd = head.find ("\r\n");
    if (lineEnd == std::string::npos)
        return;

    const auto requestLine = head.substr (0, lineEnd);
    const auto s1 = requestLine.find (' ');
    // If there was no first space, s1 + 1 wraps to 0 and the search fails again, so testing both
    // afterwards is enough.
    const auto s2 = requestLine.find (' ', s1 + 1);
    if (s1 == std::string::npos || s2 == std::string::npos)
        return;
    request.method = requestLine.substr (0, s1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from index 4 give
    // "/a?b=1".
    request.target = requestLine.substr (s1 + 1, s2 - s1 - 1);

    for (size_t pos = lineEnd + 2; pos < head.size();)
    {
        const auto end = head.find ("\r\n", pos);
        // An empty line, where end equals pos, closes the header block.
        if (end == std::string::npos || end == pos)
            break;
        const auto line = head.substr (pos, end - pos);
        const auto colon = line.find (':');
        if (colon != std::string::npos)
            request.headers[lowerCase (line.substr (0, colon))] = trim (line.substr (colon + 1));
        pos = end + 2;
    }

    // The handler runs on the server thread and outside the lock, so it may call requests()
    // itself; the current request is not in the log yet.
    const Reply reply = handler (request);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Logged before the reply goes out, so a client that has its answer will find its request
        // counted.
        received.push_back (request);
    }

    if (reply.neverAnswer)
    {
        // Hold the connection open until the client gives up or the test ends.
        while (! stopping)
        {
            pollfd p { client, POLLIN, 0 };
            if (::poll (&p, 1, pollSliceMs) > 0)
            {
                char buffer[256];
                // Data the client still sends is thrown away; a result of 0 or less means it has
                // gone.
                if (::recv (client, buffer, sizeof (buffer), 0) <= 0)
                    return;
            }
        }
        return;
    }

    // A Server line first, as real servers send: the framework's libcurl
    // transport drops the first header line of a reply.
    std::string out = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonOf (reply.status) + "\r\n"
                      "Server: LoopbackServer\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string (reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;

    sendAll (client, out);
    ::shutdown (client, SHUT_WR);
}

} // namespace orvane::updates::test
