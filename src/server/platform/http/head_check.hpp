#pragma once
// What the listener knows of a request's body while it asks the layers about
// the request's head (Service::check_head), before reading any of the body:
// the layers may then refuse the request, or lower its body_limit, on what
// the body would cost.
#include <cstddef>
#include <optional>

namespace mervane::http {

struct UnreadBody {
    std::optional<std::size_t> announced_length;  // nothing: chunks of unknown total
};

// The unread body of the request being checked on this thread, or nullptr
// (the whole request is in, or it is not a listener's head check).
const UnreadBody* unread_body() noexcept;

// Makes `body` the unread body of this thread for the scope's lifetime.
class UnreadBodyScope {
public:
    explicit UnreadBodyScope(const UnreadBody& body) noexcept;
    ~UnreadBodyScope();
    UnreadBodyScope(const UnreadBodyScope&) = delete;
    UnreadBodyScope& operator=(const UnreadBodyScope&) = delete;

private:
    const UnreadBody* saved_;
};

}  // namespace mervane::http
