#pragma once
// Prefix-tree router: literal segments beat ":param" segments at the same
// position whatever the registration order; matching is exact and
// case-sensitive; a path with no route goes to the fallback.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.hpp"

namespace mervane::http {

using Handler = std::function<Response(Request&)>;

class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // Throws std::logic_error for a path registered twice with one method, or a
    // malformed pattern: the table is fixed, so that is a construction error.
    // `declaration` is what the builder declared for the route, handed to
    // every request it matches (RouteMatch) as the type it was bound as; it
    // must outlive the router and every request it matched.
    void add(std::string_view pattern, std::string_view method, Handler handler,
             std::optional<std::size_t> body_limit = std::nullopt, BoundDeclaration declaration = {});
    void set_fallback(Handler handler);

    // The body limit that applies to a request, known from its head alone.
    std::size_t body_limit_for(std::string_view method, std::string_view path) const;

    // The declarations bound to the route a request line reaches, by the
    // same walk dispatch takes; nothing is run.
    RouteMatch match(std::string_view method, std::string_view path) const;

    // Dispatch on path and method: the handler (HEAD runs GET and keeps only
    // the head), 405 with `allow`, or the fallback.
    Response dispatch(Request& req) const;

private:
    struct Node;
    struct Found;
    std::optional<Found> find(std::string_view path, std::vector<std::pair<std::string, std::string>>* params) const;
    std::unique_ptr<Node> root_;
    Handler fallback_;
};

// Percent-decodes a path segment; nothing when the result is not valid UTF-8.
std::optional<std::string> percent_decode_segment(std::string_view segment);

}  // namespace mervane::http
