#pragma once
// Our own request and response records. Handler code sees only these; Beast
// stays inside the listener.
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mervane::http {

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

struct Header {
    std::string name;  // as sent; compared case-insensitively
    std::string value;
};

// Why a body is not available in full; the body extractors turn this into
// the plain-text refusal.
enum class BodyState { Complete, TooLarge, Unreadable };

// A route declaration as its builder bound it to the router, kept as its own
// type (the route table's Route, which this layer never names): a read gives
// it back only as that type, and a read as any other type throws rather than
// reinterpreting it. Empty where nothing was bound. It holds the pointer
// only: the declaration must outlive every request that reads it.
class BoundDeclaration {
public:
    BoundDeclaration() = default;
    // Implicit, so a builder hands over `&route` as it is; never from an
    // untyped pointer, which would have lost the type this holder keeps.
    template <class Decl>
    requires(!std::is_void_v<Decl>) BoundDeclaration(const Decl* declaration) : held_(declaration) {}

    // The declaration; nullptr where none was bound. Throws std::logic_error
    // when it was bound as another type: the builder and its reader disagree,
    // a fault of the program, never of the request.
    template <class Decl> const Decl* as() const {
        if (!held_.has_value()) return nullptr;
        if (const auto* held = std::any_cast<const Decl*>(&held_)) return *held;
        throw std::logic_error("a route declaration was read as another type than the one it was bound as");
    }

private:
    std::any held_;  // a `const Decl*`, or nothing
};

// What the router bound to the pattern a request's path matched, as its
// builder handed it over (people/route_table reads it as its Route).
// `declaration` serves the request's method (HEAD: GET's); `path_declaration`
// is one of the path's, whatever the method, for what a declaration says of
// every method of its path. Empty where nothing matched, or where the router
// was built without declarations.
struct RouteMatch {
    BoundDeclaration declaration;
    BoundDeclaration path_declaration;
};

struct Request {
    std::string method;     // upper case as sent, e.g. "GET"
    std::string target;     // raw request target, e.g. "/api/x?page=2"
    std::string path;       // target before the first '?', exactly as sent
    std::string query;      // after the first '?', without it
    unsigned version = 11;  // 10 or 11
    std::vector<Header> headers;
    std::string body;
    BodyState body_state = BodyState::Complete;
    std::string body_error;                      // cause when body_state is Unreadable
    std::size_t body_limit = kDefaultBodyLimit;  // the matched route's limit
    std::string remote_addr;                     // peer address without port, "" in-process
    uint16_t remote_port = 0;
    // Came through a relay (set only by the tunnel, never from a header): the
    // TCP peer is then the relay on this PC, not the client, so every
    // "this PC only" decision treats the request as remote.
    bool relayed = false;
    // The desktop window of this run: a loopback peer whose head carries the
    // run's own window key. Set only by the listener, never from the bytes
    // alone: other programs on this PC share the window's address but not
    // its key.
    bool from_window = false;
    // The account the permission layer found existing and active for this
    // request's bearer token, a moment ago. Set only by that layer and lives
    // only as long as this request: the current-user check then skips reading
    // the same row again (nothing is remembered across requests).
    std::optional<std::string> active_user_id;
    // The permission layer already let this request through on its head,
    // before the body was read (set only by Service::check_head).
    bool permission_passed = false;
    // What the request holds while it is in flight (its caller's share of the
    // request work), released when the request is done with; set by the
    // layers, never from the request's bytes.
    std::shared_ptr<void> work_hold;
    // Path parameters of the matched route (":id" -> value), percent-decoded.
    std::vector<std::pair<std::string, std::string>> params;
    // The route declarations the router matched for this request's method
    // and path, before any layer runs: the layers and the handler read what
    // the route declares from here, never by looking the path up again.
    RouteMatch matched;

    std::optional<std::string_view> header(std::string_view name) const;
    // A path parameter; empty view when the route has no such parameter.
    std::string_view param(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // Set instead of `body` for bytes that outlive the response (embedded files).
    std::optional<std::string_view> static_body;
    // Set by HEAD handling: headers describe the GET body, nothing is sent.
    bool omit_body = false;

    std::string_view body_view() const { return static_body ? *static_body : std::string_view(body); }
    std::optional<std::string_view> header(std::string_view name) const;
    // Replaces every header of that name with one value.
    void set_header(std::string name, std::string value);
    void add_header(std::string name, std::string value);
};

bool iequals(std::string_view a, std::string_view b) noexcept;

// Helpers for the common answers.
Response json_text_response(int status, std::string json);   // application/json
Response plain_text_response(int status, std::string text);  // text/plain; charset=utf-8
std::string_view reason_phrase(int status) noexcept;

}  // namespace mervane::http
