/*
 * Decides which address a request is counted under and whether it came straight from this PC.
 * client_address does the main work: it settles on the peer or on the first usable forwarding
 * header, and client_ip, sign_in_address and is_this_pc build on its answer.
 * peer_is_direct_loopback is the test they share with require_local_request, and a relayed request
 * fails it whatever its peer address is.
 */
#include "auth/client_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/core/app_error.hpp"

namespace mervane::auth {

namespace {

bool is_visible_ascii_or_tab(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    return true;
}

std::string_view trim_ascii(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

bool peer_is_direct_loopback(const http::Request& req) {
    return !req.relayed && !req.remote_addr.empty() && is_loopback_address(req.remote_addr);
}

}  // namespace

bool is_loopback_address(std::string_view ip) {
    if (ip == "::1") return true;
    if (!ip.starts_with("127.")) return false;
    // A dotted quad: four decimal parts of at most 255.
    int parts = 0;
    std::size_t start = 0;
    // With <= a trailing dot, which leaves start equal to the size, still yields an empty last
    // part and is refused.
    while (start <= ip.size()) {
        auto dot = ip.find('.', start);
        auto part = ip.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Three digits at most keep v within 999, so it cannot overflow before the range check.
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_ip_address(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::optional<std::string> forwarded_address(std::string_view value) {
    if (!is_visible_ascii_or_tab(value)) return std::nullopt;
    auto first = trim_ascii(value.substr(0, value.find(',')));
    if (!is_ip_address(first)) return std::nullopt;
    return std::string(first);
}

std::optional<std::string> client_address(const http::Request& req, ForwardingOrder order) {
    // A relayed request with a peer address also returns here, so its headers stay unread.
    if (!req.remote_addr.empty() && !peer_is_direct_loopback(req)) return req.remote_addr;
    if (!req.relayed) {
        for (auto name : order) {
            auto v = req.header(name);
            if (!v) continue;
            if (auto address = forwarded_address(*v)) return address;
        }
    }
    if (!req.remote_addr.empty()) return req.remote_addr;
    return std::nullopt;
}

std::string client_ip(const http::Request& req) { return client_address(req, kSignInForwarding).value_or("direct"); }

std::string sign_in_address(const http::Request& req) {
    if (req.relayed) return std::string(kRelayedCaller);
    return client_ip(req);
}

bool is_this_pc(const http::Request& req) {
    // The comparison still holds when the headers carry no usable address, since client_address
    // then falls back to the peer, or when they name the peer itself.
    return peer_is_direct_loopback(req) && client_address(req, kSignInForwarding) == req.remote_addr;
}

bool is_shared_address(const http::Request& req) { return req.relayed || is_this_pc(req); }

void require_local_request(const http::Request& req, std::string_view message) {
    bool forwarded = false;
    // Stricter than is_this_pc: the mere presence of one of these headers refuses the request,
    // even with a blank or unusable value.
    for (auto name : {"cf-connecting-ip", "cf-ray", "x-forwarded-for", "x-real-ip", "forwarded"})
        if (req.header(name)) forwarded = true;
    if (forwarded || !peer_is_direct_loopback(req)) throw core::AppError::forbidden(std::string(message));
}

}  // namespace mervane::auth
