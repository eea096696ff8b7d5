#pragma once
// Test clients: one that sends a Request through the whole layer chain and the
// router in-process (no socket), and one that speaks raw bytes to a real
// listener, for the tests of limits, timeouts and malformed requests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.hpp"
#include "platform/http/service.hpp"

namespace mervane::test {

class InProcessClient {
public:
    explicit InProcessClient(const http::Service& service) : service_(service) {}

    http::Response send(std::string method, std::string target, std::string body = {},
                        std::vector<http::Header> headers = {}) const;
    http::Response get(std::string target, std::vector<http::Header> headers = {}) const {
        return send("GET", std::move(target), {}, std::move(headers));
    }
    // A JSON request: content type set, optional bearer token.
    http::Response json(std::string method, std::string target, std::string body, const std::string& bearer = {}) const;

private:
    const http::Service& service_;
};

// The Host line a browser on this PC writes for the program on `port`:
// "Host: 127.0.0.1:<port>\r\n". The program serves no request without one of
// its own names.
std::string own_host_line(uint16_t port);

// A connected TCP socket to 127.0.0.1:port, or -1 when nothing listens there.
int connect_loopback(uint16_t port);
// A connected TCP socket to ipv4:port (any 127.x.y.z reaches this PC), or -1.
int connect_ipv4(const char* ipv4, uint16_t port);

// Connects to 127.0.0.1:port, writes the bytes, and reads until the server
// closes or `expect_responses` full responses have arrived (keep-alive).
struct RawResponse {
    int status = 0;
    std::vector<http::Header> headers;
    std::string body;
    std::string header(std::string_view name) const;
};
std::vector<RawResponse> raw_exchange(uint16_t port, std::string_view bytes, std::size_t expect_responses = 1,
                                      int timeout_ms = 5000);
// Whether the server closed the connection after the given responses.
struct RawSession {
    std::vector<RawResponse> responses;
    bool closed_by_server = false;
};
// `head_answers`: how many of the first responses answer HEAD requests (no body follows their head).
// `ipv4`: the address connected to.
RawSession raw_session(uint16_t port, std::string_view bytes, std::size_t expect_responses, int timeout_ms = 5000,
                       std::size_t head_answers = 0, const char* ipv4 = "127.0.0.1");
// raw_exchange through a connection to `ipv4` (a listener bound there).
std::vector<RawResponse> raw_exchange_at(const char* ipv4, uint16_t port, std::string_view bytes);

}  // namespace mervane::test
