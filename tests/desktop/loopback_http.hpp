/*
 * A single background thread takes one connection at a time, reads the request up to its blank
 * line, records method and path, writes one answer and closes. The test's own thread sets answers
 * and reads the record meanwhile, so one mutex guards both. An answer is looked up when its
 * request arrives, so it must be set before the page asks; until then the fallback goes out.
 */
#pragma once
// A small HTTP server on a free loopback port for the window's tests: fixed
// answers by path (the query ignored), open to the window's app:// origin
// (CORS, preflights included), and a record of the paths asked for.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <stdexcept>

namespace mervane::desktop::test {

class LoopbackHttp {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };

    LoopbackHttp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        // The zeroed address asked for port 0, so the kernel picked a free one; getsockname writes
        // it back into the same struct.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        // Started last, since the thread polls the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttp() {
        // The thread sees the flag after at most one 100 ms poll when idle. The socket is closed
        // only after the join, so the loop never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The answer for `path`; paths without one answer `fallback`.
    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    void set_fallback(Answer a) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(a);
    }
    // "GET /api/health"-style lines of every request so far.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool asked(const std::string& method_and_path) {
        // Searches a copy; taking the mutex here as well would deadlock, as requests() locks it
        // itself.
        auto r = requests();
        return std::find(r.begin(), r.end(), method_and_path) != r.end();
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout (0) and an error (-1) both lead back to the stop check.
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            const auto line = request.substr(0, request.find("\r\n"));
            const auto sp = line.find(' ');
            const auto method = line.substr(0, sp);
            // For "GET /api/health?x=1 HTTP/1.1" the spaces are at 3 and 19, so 15 characters from
            // index 4 are taken, then cut at the '?' to "/api/health".
            auto path = line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
            path = path.substr(0, path.find('?'));
            Answer a;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(method + " " + path);
                auto it = answers_.find(path);
                // A preflight gets an empty 204 even where the path has an answer. The answer is
                // copied under the lock, so the write below never holds up set().
                a = method == "OPTIONS" ? Answer{204, "", ""} : it != answers_.end() ? it->second : fallback_;
            }
            std::string head = "HTTP/1.1 " + std::to_string(a.status) +
                               " X\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n"
                               "Access-Control-Allow-Headers: authorization, content-type\r\n"
                               "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n";
            if (!a.type.empty()) head += "Content-Type: " + a.type + "\r\n";
            head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n";
            std::string out = head + a.body;
            // One write may take only part of the answer, so it goes on from the bytes already
            // sent.
            for (size_t sent = 0; sent < out.size();) {
                ssize_t n = ::write(c, out.data() + sent, out.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    Answer fallback_{404, R"({"error":"not here"})"};
    std::vector<std::string> requests_;
};

}  // namespace mervane::desktop::test
