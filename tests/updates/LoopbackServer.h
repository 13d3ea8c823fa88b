#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::updates::test
{

// A small HTTP/1.1 server on a loopback address for the checker's tests. It
// serves one connection at a time on its own thread; each request's reply
// comes from the handler. Nothing outside the machine is ever involved.
class LoopbackServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;                         // path and query as sent
        std::map<std::string, std::string> headers; // names in lower case
    };

    struct Reply
    {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool neverAnswer = false; // accept, read the request, then stay silent
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit LoopbackServer (Handler handler, const char* address = "127.0.0.1");
    ~LoopbackServer();

    int port() const noexcept { return boundPort; }
    std::string address() const { return "http://" + host + ":" + std::to_string (boundPort); }
    std::string url (const std::string& path) const { return address() + path; }

    std::vector<Request> requests() const;
    int requestCount() const;

    static Reply json (const std::string& body) { return Reply { 200, body, { { "Content-Type", "application/json" } }, false }; }

private:
    void serve();
    void answer (int client);

    Handler handler;
    std::string host;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::vector<Request> received;
    std::thread thread;
};

} // namespace orvane::updates::test
