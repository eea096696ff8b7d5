/*
 * Checks the host names a request gives against the names and addresses of this PC. is_own_host
 * first cuts off the exact port, then compares the lower-cased rest with the address the
 * connection reached, and only if that fails goes through names_this_pc, which asks the system for
 * its host name and addresses. Every comparison is between whole strings, so both sides must first
 * be in the same written form, which ascii_lower and address_host_form provide.
 */
#include "platform/http/own_names.hpp"

#include <unistd.h>

#include <array>
#include <climits>

#include "platform/http/error_response.hpp"
#include "platform/http/local_address.hpp"

namespace mervane::http {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// This PC's host name as the system states it now, lower-cased; empty when
// none can be read.
std::string this_host_name() {
    std::array<char, HOST_NAME_MAX + 1> buf{};
    // One byte less than the zero-filled buffer is offered, so a name cut to fit still ends in a
    // NUL.
    if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
    return ascii_lower(buf.data());
}

bool names_this_pc(const std::string& name) {
    if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return true;
    if (const std::string own = this_host_name(); !own.empty()) {
        // "pc1.shop.lan" gives "pc1"; without a dot, find returns npos and the whole name is kept.
        const std::string first = own.substr(0, own.find('.'));
        if (name == own || name == first || name == first + ".local") return true;
    }
    // Asked each time: the shop's network may give the PC a new address
    // while the program runs, and the settings page shows the one of now.
    for (const auto& address : interface_addresses())
        if (name == address_host_form(address)) return true;
    const std::string lan = local_ip_text(run_local_address_probe());
    return lan != "127.0.0.1" && name == lan;
}

}  // namespace

std::optional<std::string_view> single_host(const Request& req) {
    std::optional<std::string_view> found;
    for (const auto& h : req.headers) {
        if (!iequals(h.name, "host")) continue;
        // A second Host ends the search even when both values are equal.
        if (found) return std::nullopt;
        found = h.value;
    }
    return found;
}

std::string address_host_form(std::string_view address) {
    address = address.substr(0, address.find('%'));
    const std::string lower = ascii_lower(address);
    if (lower.find(':') == std::string::npos) return lower;
    if (lower.starts_with("::ffff:") && lower.find('.') != std::string::npos) return lower.substr(7);
    return "[" + lower + "]";
}

bool is_own_host(std::string_view host, std::string_view reached_address, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    // The colon is part of the suffix, so port 80 does not match "localhost:8080"; a bare ":80" is
    // too short.
    if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
    const std::string name = ascii_lower(host.substr(0, host.size() - suffix.size()));
    return (!reached_address.empty() && name == address_host_form(reached_address)) || names_this_pc(name);
}

bool is_public_host(std::string_view host, std::string_view public_host) {
    // Without this an empty host, or ":443" alone, would equal an unset public host.
    if (public_host.empty()) return false;
    const std::string h = ascii_lower(host);
    const std::string p = ascii_lower(public_host);
    return h == p || h == p + ":443";
}

Response foreign_host_response() { return error_body_response(421, kForeignHostText); }

}  // namespace mervane::http
