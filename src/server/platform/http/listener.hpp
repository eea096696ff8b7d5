#pragma once
// The socket side of the HTTP server. Reading and writing are asynchronous;
// once a request's head and body are in (the body within the route's limit),
// the request runs start to end on one thread of the server's pool as plain
// synchronous code, then its answer is written. A slow client therefore only
// ever holds an I/O wait, never a thread, and a handler blocked on the
// database holds only its own connection. A connection handles one request at
// a time, so pipelined requests are answered in order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::http {

class Service;

struct ListenerOptions {
    std::string address = "0.0.0.0";
    uint16_t port = 44000;  // 0 picks a free port (tests)
    unsigned threads = 16;  // handlers block on the database; the pool has 10 connections
    std::size_t header_limit = 64 * 1024;
    // From the connection's start to the end of its first request head: a
    // socket that sends nothing useful gives its place back soon.
    std::chrono::seconds header_timeout{10};
    // The same limit while places run short (connections opened then, and
    // those still waiting for their first head when the shortage begins).
    std::chrono::seconds pressed_header_timeout{2};
    // A body must keep arriving at a least rate: after `body_grace`, each
    // further `body_min_rate` bytes buy one more second. A 20 MiB upload on a
    // slow line gets its time; a client that sends a head and then trickles
    // (or nothing) is cut off.
    std::chrono::seconds body_grace{10};
    std::size_t body_min_rate = 32 * 1024;  // bytes per second
    std::chrono::seconds idle_timeout{75};  // keep-alive wait between requests
    std::chrono::seconds write_timeout{120};
    // Open connections at most; one more is closed at once (each costs a file
    // descriptor, and the process needs some for the database and files).
    std::size_t max_connections = 512;
    // The last of those are kept for health, sign-in and token refresh and
    // for the desktop window: a connection opened while fewer are free holds
    // its reserved place until its request head shows what it asks, and is
    // served only when `serves_in_reserve` accepts that head, its route
    // matched as the service matches it (unset: nothing), for that one
    // request. Before that, idle keep-alive connections are closed, those
    // idle the longest first, to make room.
    std::size_t reserved_connections = 32;
    std::function<bool(const Request& head)> serves_in_reserve;
    // Open connections of one client address (loopback included: the
    // desktop window and a local browser together need only a handful).
    // One more is answered 429 and closed.
    std::size_t max_per_address = 48;
    // A connection still waiting for its first whole head holds no work: it
    // is the first to be closed to make room, oldest first, and first of all
    // those of an address with more than `waiting_head_share` waiting. One
    // younger than `head_grace` is left alone: its head is most likely on the
    // way, and a flood of newcomers must not close the window's own
    // connection before its head arrives.
    std::size_t waiting_head_share = 4;
    std::chrono::milliseconds head_grace{1000};
    // The desktop window's key for this run: a loopback connection whose head
    // carries it in "x-mervane-window" is the window's (Request::from_window).
    // The window is served past its address's share and, on up to
    // `window_places` places beyond `max_connections`, past the limit too.
    // Empty: no connection is the window's.
    std::string window_key;
    std::size_t window_places = 8;
    // Tests only: the address a peer counts as, everywhere the listener and
    // the routes look (a LAN address for a loopback one, where a test cannot
    // make a network of its own). Unset: the peer's own.
    std::function<std::string(const std::string& peer)> peer_address;
    // A body that may exceed `large_body_bytes` is buffered only while fewer
    // than `max_large_bodies` such bodies are in memory, and only one per user
    // at a time; beyond either the request is answered without reading its body.
    std::size_t large_body_bytes = 1024 * 1024;
    std::size_t max_large_bodies = 4;
    // A request whose Host is not one of this PC's own names at the port it
    // reached (is_own_host) is answered 421 from its head alone, on every
    // path, before anything else looks at it. The program sets it; the
    // listener's own tests of framing and limits leave it off.
    bool own_names_only = false;
};

class Listener {
public:
    // Binds at once; throws std::system_error when the address is taken.
    Listener(const Service& service, ListenerOptions options);
    ~Listener();  // NOLINT(bugprone-exception-escape): see listener.cpp
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const;
    // Runs the threads; returns at once.
    void start();
    // Stops accepting: a new connection is refused. A connection waiting for
    // a request closes at once; a request under way is answered (with
    // "connection: close") and its connection closed. True once no
    // connection is left; false after `grace` with some still open.
    bool drain(std::chrono::milliseconds grace);
    // Stops accepting, closes every connection and ends the threads (after
    // the handlers running on them return).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mervane::http
