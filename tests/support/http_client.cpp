/*
 * Reaches an HTTP service in two ways: in-process, by building a Request, handing it to the
 * service and finishing the Response, and over TCP, by writing raw bytes and cutting the reply
 * into responses. The raw exchange functions go through raw_session, which connects, sends
 * everything, then receives into one buffer and parses it until enough responses, a close or the
 * deadline. Each session opens and closes its own socket, so no connection outlives the call.
 */
#include "tests/support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace mervane::test {

http::Response InProcessClient::send(std::string method, std::string target, std::string body,
                                     std::vector<http::Header> headers) const {
    http::Request req;
    req.method = std::move(method);
    req.target = std::move(target);
    // "/a?b=1" gives path "/a" and query "b=1". Without a '?', q is npos, substr takes the whole
    // target as the path, and the query stays empty.
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    req.headers = std::move(headers);
    req.remote_addr = "127.0.0.1";
    // Same rule as the listener: a body over the route's limit is never read.
    req.body_limit = service_.body_limit_for(req.method, req.path);
    // A body of exactly the limit still goes through. Above it the body stays empty and only
    // body_state tells the service why.
    if (body.size() > req.body_limit)
        req.body_state = http::BodyState::TooLarge;
    else
        req.body = std::move(body);
    http::Response r = service_.handle(req);
    if (req.method == "HEAD") r.omit_body = true;
    // Copied into body so tests read one field for either kind of answer. This comes before the
    // omit_body check, so HEAD on a static answer also ends up empty.
    if (r.static_body) {
        r.body = std::string(*r.static_body);
        r.static_body.reset();
    }
    if (r.omit_body) r.body.clear();
    return r;
}

http::Response InProcessClient::json(std::string method, std::string target, std::string body,
                                     const std::string& bearer) const {
    std::vector<http::Header> h{{"content-type", "application/json"}};
    if (!bearer.empty()) h.push_back({"authorization", "Bearer " + bearer});
    return send(std::move(method), std::move(target), std::move(body), std::move(h));
}

std::string RawResponse::header(std::string_view name) const {
    for (auto& h : headers)
        if (http::iequals(h.name, name)) return h.value;
    return {};
}

namespace {

// Parses as many complete responses as the buffer holds (content-length framing only).
size_t parse_responses(std::string& buf, std::vector<RawResponse>& out, std::size_t head_answers) {
    size_t n = 0;
    for (;;) {
        // An incomplete head stays in buf, and the next call starts again from its first byte.
        auto end = buf.find("\r\n\r\n");
        if (end == std::string::npos) return n;
        RawResponse r;
        std::string head = buf.substr(0, end);
        size_t line_end = head.find("\r\n");
        std::string status_line = head.substr(0, line_end);
        // "HTTP/1.1 " is 9 characters, so the code sits at 9 to 11 and the line needs at least 12.
        // A shorter line leaves the status at 0.
        if (status_line.size() >= 12) r.status = std::stoi(status_line.substr(9, 3));
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        size_t length = 0;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon), value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                if (http::iequals(name, "content-length")) length = std::stoul(value);
                r.headers.push_back({name, value});
            }
            pos = e + 2;
        }
        // An interim 100 has no body and is not stored, so it counts neither towards the expected
        // responses nor towards head_answers.
        if (r.status == 100) {
            buf.erase(0, end + 4);
            continue;
        }
        // out keeps growing across calls, so its size is the index of this response. With
        // head_answers 1, a first response announcing content-length 512 takes 0 body bytes, and
        // the next one is sought right after its head.
        size_t body_len = out.size() < head_answers ? 0 : length;
        // With content-length 10 and only 4 bytes here, nothing is erased: the head is parsed
        // again once more data arrives.
        if (buf.size() < end + 4 + body_len) return n;
        r.body = buf.substr(end + 4, body_len);
        buf.erase(0, end + 4 + body_len);
        out.push_back(std::move(r));
        ++n;
    }
}

}  // namespace

std::string own_host_line(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

int connect_loopback(uint16_t port) { return connect_ipv4("127.0.0.1", port); }

// The caller owns the returned descriptor and must close it. Only a numeric dotted address works;
// a host name gives -1.
int connect_ipv4(const char* ipv4, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4, &addr.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawSession raw_session(uint16_t port, std::string_view bytes, std::size_t expect, int timeout_ms,
                       std::size_t head_answers, const char* ipv4) {
    int fd = connect_ipv4(ipv4, port);
    if (fd < 0) throw std::runtime_error("connect failed");
    size_t off = 0;
    // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    while (off < bytes.size()) {
        auto w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (w <= 0) break;  // the server may close early (e.g. after 413)
        off += static_cast<size_t>(w);
    }
    RawSession s;
    std::string buf;
    // One deadline covers all the reading, so a server trickling bytes cannot extend it. Time
    // spent sending is not counted.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (s.responses.size() < expect) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char tmp[65536];
        auto r = ::recv(fd, tmp, sizeof tmp, 0);
        if (r <= 0) {
            s.closed_by_server = true;
            break;
        }
        buf.append(tmp, static_cast<size_t>(r));
        parse_responses(buf, s.responses, head_answers);
    }
    // Data arriving in these 200 ms is not a close and leaves the flag false. With expect 0 the
    // read loop is skipped and this check alone decides.
    if (!s.closed_by_server && s.responses.size() >= expect) {
        // Give the server a moment to close if it means to.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char tmp[16];
            if (::recv(fd, tmp, sizeof tmp, 0) <= 0) s.closed_by_server = true;
        }
    }
    ::close(fd);
    return s;
}

std::vector<RawResponse> raw_exchange(uint16_t port, std::string_view bytes, std::size_t expect, int timeout_ms) {
    // Only the first request is examined; for several HEADs in one write, call raw_session with
    // their count.
    return raw_session(port, bytes, expect, timeout_ms, bytes.substr(0, 5) == "HEAD " ? 1 : 0).responses;
}

std::vector<RawResponse> raw_exchange_at(const char* ipv4, uint16_t port, std::string_view bytes) {
    return raw_session(port, bytes, 1, 5000, bytes.substr(0, 5) == "HEAD " ? 1 : 0, ipv4).responses;
}

}  // namespace mervane::test
