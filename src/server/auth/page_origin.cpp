/*
 * Judges by the Origin header whether a request was sent by one of the program's own pages.
 * is_own_page_origin accepts the window's fixed origin at once; otherwise parse_authority brings
 * the origin and the Host to the same form, and port and host are compared. from_foreign_page
 * applies this to a request's Origin headers, and from_foreign_page_on_this_pc keeps only
 * unrelayed loopback callers.
 */
#include "auth/page_origin.hpp"

#include <optional>
#include <string>

#include "auth/client_address.hpp"

namespace mervane::auth {

namespace {

constexpr std::string_view kWindowOrigin = "app://localhost";

// Changes A to Z only, whatever the locale; other bytes pass through.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A host and its port, as "host[:port]" or "[v6]:port" writes them; the
// host lower-cased, brackets kept.
struct Authority {
    std::string host;
    std::string port;  // digits, without leading zeros; the default when absent
};

std::optional<Authority> parse_authority(std::string_view text, std::string_view default_port) {
    if (text.empty()) return std::nullopt;
    std::string_view host = text;
    std::string_view port;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(0, close + 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        // Cut at the first colon, so a bare "::1" leaves an empty host and is refused; IPv6 needs
        // its brackets.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (c == '/' || c == '@' || c == ' ' || c == '\t') return std::nullopt;
    if (port.empty()) port = default_port;
    // Also refuses a path after the port, as in "44000/". Leading zeros go next, so "044000"
    // equals "44000", while a lone "0" stays.
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    return Authority{ascii_lower(host), std::string(port)};
}

bool is_this_pc_name(const std::string& host) {
    return host == "localhost" || host == "[::1]" || is_loopback_address(host);
}

}  // namespace

bool is_own_page_origin(std::string_view origin, std::string_view host) {
    const std::string o = ascii_lower(origin);
    if (o == kWindowOrigin) return true;
    // A view into `o`, which must outlive the parsing below.
    std::string_view rest = o;
    std::string_view default_port;
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
        default_port = "80";
    } else if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
        default_port = "443";
    } else {
        return false;
    }
    const auto page = parse_authority(rest, default_port);
    // The Host of a request the program serves names its own address; it has
    // no scheme, so its port defaults as the page's does.
    const auto served = parse_authority(host, default_port);
    // The port must match even for localhost: another program on this PC may serve pages on a
    // different one.
    if (!page || !served || page->port != served->port) return false;
    return page->host == served->host || is_this_pc_name(page->host);
}

// Without an Origin header the answer is false. A missing Host becomes empty text, which leaves
// only the window's origin as own.
bool from_foreign_page(const http::Request& req) {
    const std::string_view host = req.header("host").value_or("");
    for (const auto& h : req.headers)
        if (ascii_lower(h.name) == "origin" && !is_own_page_origin(h.value, host)) return true;
    return false;
}

bool from_foreign_page_on_this_pc(const http::Request& req) {
    return !req.relayed && is_loopback_address(req.remote_addr) && from_foreign_page(req);
}

}  // namespace mervane::auth
