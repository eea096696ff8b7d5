#pragma once
// The API's route table as data, and the registry that binds handler names to
// code. Resources add their handlers to the registry; a declared handler that
// no resource provides yet answers 501 naming itself.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "http/message.hpp"
#include "http/service.hpp"

namespace mervane::app {

struct RouteRow {
    std::string_view path;
    std::string_view get, post, put, del;  // handler names; empty = no handler for the method
    std::optional<std::size_t> post_body_limit;
};

const std::vector<RouteRow>& route_table();

using AppHandler = std::function<http::Response(const AppState&, http::Request&)>;
using HandlerRegistry = std::map<std::string, AppHandler, std::less<>>;

// Every handler the program has, by name.
HandlerRegistry all_handlers();

// The finished service: the table bound to the handlers, the embedded
// interface as fallback, wrapped in the layers. Throws std::logic_error when a
// registered handler name is not in the table (a typo would silently leave the
// route at 501).
std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers, http::LayerSlots slots = {});
// The same with other bounds on heavy work than the program's own (tests).
struct HeavyLimits;
std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers, http::LayerSlots slots,
                                           const HeavyLimits& heavy);

}  // namespace mervane::app
