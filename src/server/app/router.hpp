#pragma once
// The program's routes assembled from every subsystem's declarations, and the
// router built over them. The router matches a request before any layer runs
// and hands the declaration it matched on with the request
// (route_table::matched_route): the layers and the handler read what their route
// declares from there.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/work_limits.hpp"
#include "people/route_table/route_table.hpp"
#include "platform/http/service.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::app {

// Every declared route, resource by resource, each resource's in its own
// order.
const std::vector<route_table::Route>& all_routes();

// The declarations as one row per path, in the order the paths are first
// declared.
struct RouteRow {
    std::string_view path;
    std::string_view get, post, put, del;  // handler names; empty = no handler for the method
    std::optional<std::size_t> post_body_limit;
};

const std::vector<RouteRow>& route_table();

// Every declared handler, by name.
route_table::HandlerRegistry all_handlers();

// The finished service: the table bound to the handlers, the embedded
// interface as fallback, wrapped in the layers. Throws std::logic_error when a
// registered handler name is not in the table (a typo would silently leave the
// route at 501), or when the declarations of one path disagree on what holds
// for every method of it.
std::unique_ptr<http::Service> build_router(state::AppState state, const route_table::HandlerRegistry& handlers,
                                            http::LayerSlots slots = {});
// The same with other bounds on heavy work than the program's own (tests).
std::unique_ptr<http::Service> build_router(state::AppState state, const route_table::HandlerRegistry& handlers,
                                            http::LayerSlots slots, const HeavyLimits& heavy);

}  // namespace mervane::app
