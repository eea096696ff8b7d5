#pragma once
// The whole HTTP service: the router wrapped in its layers, outermost first:
// panic containment, request tracing, cross-origin headers, the permission
// slot and the audit slot. The listener and the in-process test client both
// call handle(); nothing below it knows about sockets.
#include <functional>
#include <optional>

#include "platform/http/router.hpp"

namespace mervane::http {

using Next = std::function<Response(Request&)>;
// A layer runs the rest of the chain (or answers itself).
using Layer = std::function<Response(Request&, const Next&)>;

// Whether the cross-origin layer leaves the request's page uninvited.
using Uninvited = std::function<bool(const Request&)>;

struct LayerSlots {
    Layer permission;  // empty: passes through
    Layer audit;       // empty: passes through
    // A request whose page the cross-origin layer does not invite: its
    // preflight is refused and its answer carries no allow-origin. Empty:
    // every page is invited.
    Uninvited uninvited;
};

class Service {
public:
    Service(Router router, LayerSlots slots);
    // The layer chain points into this object: it stays where it was built.
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Never throws: a failure anywhere below is answered by the panic layer.
    Response handle(Request& req) const noexcept;
    std::size_t body_limit_for(std::string_view method, std::string_view path) const {
        return router_.body_limit_for(method, path);
    }
    // The route declarations a request line reaches; handle() and
    // check_head() set them on the request before any layer runs.
    RouteMatch match(std::string_view method, std::string_view path) const { return router_.match(method, path); }
    // The permission check on a request whose body is still unread, so that
    // an anonymous upload is refused before it costs any memory. Returns the
    // refusal (with the cross-origin headers) to send instead of reading the
    // body, or nothing when the request may go on; the check is then not run
    // again when the whole request reaches handle(). Never throws.
    std::optional<Response> check_head(Request& req) const noexcept;

private:
    Router router_;
    Layer permission_;
    Uninvited uninvited_;
    Next chain_;
};

// The individual layers, exposed for tests.
Response catch_panic_response(std::string_view panic_text);
Response cors_layer(Request& req, const Next& next, const Uninvited& uninvited = {});
Response trace_layer(Request& req, const Next& next);

}  // namespace mervane::http
