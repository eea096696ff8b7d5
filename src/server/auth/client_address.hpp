#pragma once
// Who is asking: the client address used in the login throttle's keys and in
// the audit log, and the guard of the routes that only the server's own PC may call.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::auth {

// 127.0.0.0/8 or exactly ::1 (an IPv4-mapped address is not loopback).
bool is_loopback_address(std::string_view ip);

// The forwarding headers a caller reads, in the order it tries them.
using ForwardingOrder = std::span<const std::string_view>;
// The sign-in throttle's order.
inline constexpr std::array<std::string_view, 3> kSignInForwarding = {"cf-connecting-ip", "x-real-ip",
                                                                      "x-forwarded-for"};
// The audit log's order.
inline constexpr std::array<std::string_view, 3> kAuditForwarding = {"cf-connecting-ip", "x-forwarded-for",
                                                                     "x-real-ip"};

// A peer on another machine is the address itself. Forwarding headers (in
// `order`; first part before a comma, trimmed) are believed only from a
// loopback peer or an in-process caller, since only a proxy on this PC can
// have written them, and a part counts only when it is an IPv4 or IPv6
// address: anything else (blank, a name, markup) passes on to the next
// header. A relayed request counts as remote: the relay's own address is all
// that is known of it. No peer and no believable header: none.
std::optional<std::string> client_address(const http::Request& req, ForwardingOrder order);

// A forwarding header's value as a caller's address: its first part (before
// a comma, trimmed) when that is an IPv4 or IPv6 address and the value is
// visible text; none otherwise.
std::optional<std::string> forwarded_address(std::string_view value);

// client_address in the sign-in order, or "direct" when there is none (the
// throttle's key).
std::string client_ip(const http::Request& req);

// What every relayed caller counts as. The relay passes the caller's headers
// as they came and states nothing of its own, so a forwarding header in a
// relayed request is the caller's own word: believed, a guesser would take a
// new address for each guess.
inline constexpr std::string_view kRelayedCaller = "relay";

// The address the sign-in routes count a caller by (throttle keys, hashing
// turns): client_ip, except that every relayed caller is kRelayedCaller. Never
// the relay's own peer address: with the relay's end on this PC that is the
// window's, and a remote guesser would lock the window's sign-in.
std::string sign_in_address(const http::Request& req);

// A loopback peer that names no other client in a forwarding header: the
// desktop window or another program on this PC.
bool is_this_pc(const http::Request& req);

// Whether the client address stands for many people at once: every program
// on this PC shares the loopback peer's address, and every relayed caller the
// relay's. Nothing that counts per address may lock such an address: one
// guesser would shut everybody behind it out.
bool is_shared_address(const http::Request& req);

// True for a plain IPv4 dotted quad or an IPv6 address text.
bool is_ip_address(std::string_view text);

// Admits only a direct loopback peer with none of the forwarding headers
// (cf-connecting-ip, cf-ray, x-forwarded-for, x-real-ip, forwarded) and not
// relayed; otherwise throws AppError Forbidden with `message`.
void require_local_request(const http::Request& req, std::string_view message);

}  // namespace mervane::auth
