#pragma once
// The names by which this program is reached. A page whose name is pointed at
// this PC after it loads (DNS rebinding) sends its own name in Host, and its
// Origin then matches that Host: only the Host tells such a page from the
// program's own. So every request must name this PC, at the port it was sent
// to, before anything else is done with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::http {

inline constexpr std::string_view kForeignHostText =
    "Địa chỉ truy cập không phải của máy cài Mervane. Vui lòng mở Mervane bằng địa chỉ của máy này "
    "(localhost hoặc địa chỉ trong mục Cài đặt).";

// The value of the request's one Host header; none when it has none or more
// than one.
std::optional<std::string_view> single_host(const Request& req);

// An address as a Host header names it: IPv4 dotted (also when reached
// through an IPv6 socket as "::ffff:a.b.c.d"), IPv6 in brackets without its
// zone ("fe80::1%eth0" is "[fe80::1]"). `address` as the system writes it.
std::string address_host_form(std::string_view address);

// Whether `host` (a Host header's value) is one of this PC's own names with
// exactly `port`: localhost, 127.0.0.1, [::1], the address the connection
// reached (`reached_address`, as the system writes it), this PC's host name
// (alone, its first label, or that label with ".local", as the shop's
// network resolves it), every address of its network interfaces and its
// address on the shop's network (the one the settings page shows). A page
// pointed at this PC by its own name cannot send an address as Host unless
// that address is its own origin. Compared whole, in any letter case: a
// trailing dot, a user part, another or a missing port, an empty value all
// name something else.
bool is_own_host(std::string_view host, std::string_view reached_address, std::uint16_t port);

// Whether `host` names `public_host` (the relay's public address of this
// tunnel, served over https): that name alone or with ":443".
bool is_public_host(std::string_view host, std::string_view public_host);

// 421 with the error body of kForeignHostText.
Response foreign_host_response();

}  // namespace mervane::http
