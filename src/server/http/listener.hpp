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
#include <memory>
#include <string>

namespace mervane::http {

class Service;

struct ListenerOptions {
    std::string address = "0.0.0.0";
    uint16_t port = 44000;            // 0 picks a free port (tests)
    unsigned threads = 16;            // handlers block on the database; the pool has 10 connections
    std::size_t header_limit = 64 * 1024;
    std::chrono::seconds header_timeout{30};  // from the first byte of a request to the end of its head
    std::chrono::seconds body_timeout{120};   // per request body (uploads reach 201 MiB on a LAN)
    std::chrono::seconds idle_timeout{75};    // keep-alive wait between requests
    std::chrono::seconds write_timeout{120};
    // Open connections at most; one more is closed at once (each costs a file
    // descriptor, and the process needs some for the database and files).
    std::size_t max_connections = 512;
    // A body that may exceed `large_body_bytes` is buffered only while fewer
    // than `max_large_bodies` such bodies are in memory; beyond it the
    // request is answered 503 without reading its body.
    std::size_t large_body_bytes = 1024 * 1024;
    std::size_t max_large_bodies = 4;
};

class Listener {
public:
    // Binds at once; throws std::system_error when the address is taken.
    Listener(const Service& service, ListenerOptions options);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const;
    // Runs the threads; returns at once.
    void start();
    // Stops accepting and ends the threads (tests); in the program the server
    // ends with the process.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mervane::http
