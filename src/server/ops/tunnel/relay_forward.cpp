/*
 * Runs one request taken off the relay connection against the in-process service and turns the
 * result back into a relay message. The target is checked first, then the headers in order, then
 * the host name the caller used; the service is called after these have passed. A request that
 * fails a syntax check, or whose handling throws, gets a 502 that carries its id and the reason.
 * The logger is the one object shared between calls; the rest works on the arguments alone.
 */
#include "ops/tunnel/relay_forward.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "platform/http/message.hpp"
#include "platform/http/own_names.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"

namespace mervane::tunnel {

namespace {

std::shared_ptr<spdlog::logger> relay_forward_log() {
    static const auto instance = logging::logger("mervane_desktop::server::tunnel");
    return instance;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7f can be where char is signed.
std::string relay_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool relay_is_token_char(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool relay_valid_header_name(std::string_view n) {
    return !n.empty() &&
           std::all_of(n.begin(), n.end(), [](char c) { return relay_is_token_char(static_cast<unsigned char>(c)); });
}

// Field content: no control byte but tab, so a value can never end a header
// line or smuggle a second one.
bool relay_valid_header_value(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7f);
    });
}

// A request target as a request line carries it: a path from "/", visible
// ASCII only.
bool relay_valid_target(std::string_view uri) {
    if (uri.empty() || uri.front() != '/') return false;
    return std::all_of(uri.begin(), uri.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7f;
    });
}

// Stricter than relay_valid_header_value: bytes from 0x80 up fail too, so a value with UTF-8
// letters does not pass. It is applied to answers, the other one to requests.
bool relay_visible_value(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c < 0x7f);
    });
}

// The name the caller sent the request to: the one "host" pair; empty when it
// has none or several.
std::string relay_caller_host(const std::vector<std::pair<std::string, std::string>>& headers) {
    // Keeps the last match, but the count decides: two "host" pairs give an empty string even when
    // their values are equal, so an ambiguous request has no name to match.
    std::string found;
    int seen = 0;
    for (const auto& [name, value] : headers)
        if (relay_lower(name) == "host") {
            ++seen;
            found = value;
        }
    return seen == 1 ? found : std::string();
}

WsResponse relay_answer(const std::string& id, const http::Response& res) {
    WsResponse out;
    out.id = id;
    out.status = res.status;
    out.headers.reserve(res.headers.size());
    // Repeated names stay separate pairs in their order, which several set-cookie headers need. A
    // value that is not plain ASCII is blanked while its name is still sent.
    for (const auto& h : res.headers)
        out.headers.emplace_back(relay_lower(h.name), relay_visible_value(h.value) ? h.value : std::string());
    if (!res.omit_body) out.body = std::string(res.body_view());
    return out;
}

// The reason goes both to the log and, word for word, into the body the caller receives, so
// exception texts become visible outside.
WsResponse relay_failure_response(const std::string& id, const std::string& reason) {
    relay_forward_log()->error("Local forward error: {}", reason);
    return WsResponse{id, 502, {{"content-type", "text/plain"}}, "Local server error: " + reason};
}

// These tables are compared byte for byte with a lowered name, so a new entry has to be written in
// lower case.
constexpr std::array<std::string_view, 9> kRelayHopHeaders = {
    "host", "connection", "content-length", "transfer-encoding", "keep-alive", "proxy-connection",
    "te",   "trailer",    "upgrade"};
constexpr std::array<std::string_view, 5> kRelayForwardingHeaders = {"x-forwarded-for", "x-real-ip", "forwarded",
                                                                     "cf-connecting-ip", "cf-ray"};

}  // namespace

bool is_dropped_relay_header(std::string_view n) {
    for (auto h : kRelayHopHeaders)
        if (n == h) return true;
    for (auto h : kRelayForwardingHeaders)
        if (n == h) return true;
    // x-forwarded-host, x-forwarded-proto and the like: nothing the caller
    // says about the route it took is believed.
    return n.starts_with("x-forwarded-");
}

// The text has letters outside ASCII, hence the charset in the content type.
WsResponse busy_tunnel_response(const std::string& id) {
    return WsResponse{
        id, 503, {{"content-type", "text/plain; charset=utf-8"}}, "Máy chủ đang bận, vui lòng thử lại sau"};
}

WsResponse forward_tunnel_request(const http::Service& service, const WsRequest& in, const RelayedTo& to) {
    try {
        if (!relay_valid_target(in.uri)) return relay_failure_response(in.id, "refused target \"" + in.uri + "\"");
        http::Request req;
        req.method = relayed_method(in.method);
        req.target = in.uri;
        // "/echo?x=1" gives path "/echo" and query "x=1". Without a "?" the position is npos,
        // substr then takes the whole target and the query stays unset.
        const auto q = in.uri.find('?');
        req.path = in.uri.substr(0, q);
        if (q != std::string::npos) req.query = in.uri.substr(q + 1);
        req.version = 11;
        // Two extra places for the host and accept headers that may be added below.
        req.headers.reserve(in.headers.size() + 2);
        bool has_accept = false;
        for (const auto& [name, value] : in.headers) {
            // Name and value are checked before the drop list is consulted, so a malformed header
            // refuses the request even if it would have been dropped.
            if (!relay_valid_header_name(name))
                return relay_failure_response(in.id, "invalid header name \"" + name + "\"");
            if (!relay_valid_header_value(value))
                return relay_failure_response(in.id, "invalid value of header \"" + name + "\"");
            const auto lower = relay_lower(name);
            if (is_dropped_relay_header(lower)) continue;
            if (lower == "accept") has_accept = true;
            // The caller's spelling is passed on; the lowered copy serves comparisons only.
            req.headers.push_back({name, value});
        }
        // Only a request sent to this tunnel's public address is this
        // program's: a page of another name the relay passes on is refused
        // like one pointed at this PC.
        if (!http::is_public_host(relay_caller_host(in.headers), to.public_host))
            return relay_answer(in.id, http::foreign_host_response());
        // The caller's own host was dropped in the loop, which is why the check above reads
        // in.headers, not req.headers. The service sees the loopback name instead.
        req.headers.push_back({"host", "127.0.0.1:" + std::to_string(to.local_port)});
        if (!has_accept) req.headers.push_back({"accept", "*/*"});
        req.remote_addr = to.relay_address;
        req.remote_port = 0;
        req.relayed = true;
        // The limit depends on method and path, so both must be set by now. A body of exactly the
        // limit passes; a longer one is left out and only the state tells the route.
        req.body_limit = service.body_limit_for(req.method, req.path);
        if (in.body.size() > req.body_limit)
            req.body_state = http::BodyState::TooLarge;
        else
            req.body = in.body;

        return relay_answer(in.id, service.handle(req));
    } catch (const std::exception& e) {
        return relay_failure_response(in.id, e.what());
    } catch (...) {
        return relay_failure_response(in.id, "unknown failure");
    }
}

}  // namespace mervane::tunnel
