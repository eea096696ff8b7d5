#pragma once
// Who is asking: the client address used in the login throttle's keys and in
// the audit log, and the guard of the routes that only the server's own PC may call.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace mervane::auth {

// 127.0.0.0/8 or exactly ::1 (an IPv4-mapped address is not loopback).
bool is_loopback_address(std::string_view ip);

// A peer on another machine is the address itself. Forwarding headers
// (cf-connecting-ip, x-real-ip, x-forwarded-for, in this order; first part
// before a comma, trimmed; a value with bytes outside visible ASCII and tab is
// ignored) are believed only from a loopback peer or an in-process caller,
// since only a proxy on this PC can have written them. A relayed request
// counts as remote: the relay's own address is all that is known of it.
// No peer and no believable header: none.
std::optional<std::string> client_address(const http::Request& req);

// client_address, or "direct" when there is none (the throttle's key).
std::string client_ip(const http::Request& req);

// Admits only a direct loopback peer with none of the forwarding headers
// (cf-connecting-ip, cf-ray, x-forwarded-for, x-real-ip, forwarded) and not
// relayed; otherwise throws AppError Forbidden with `message`.
void require_local_request(const http::Request& req, std::string_view message);

}  // namespace mervane::auth
