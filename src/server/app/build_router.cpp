#include <set>
#include <stdexcept>

#include "app/route_table.hpp"
#include "http/error_response.hpp"
#include "http/static_files.hpp"

namespace mervane::app {

std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers, http::LayerSlots slots) {
    auto shared = std::make_shared<const AppState>(std::move(state));
    http::Router router;
    std::set<std::string_view> declared;
    auto bind = [&](std::string_view path, std::string_view method, std::string_view name,
                    std::optional<std::size_t> limit) {
        if (name.empty()) return;
        declared.insert(name);
        http::Handler h;
        if (auto it = handlers.find(name); it != handlers.end()) {
            h = [shared, fn = it->second](http::Request& req) { return fn(*shared, req); };
        } else {
            h = [name](http::Request&) { return http::not_implemented_response(name); };
        }
        router.add(path, method, std::move(h), limit);
    };
    for (auto& row : route_table()) {
        bind(row.path, "GET", row.get, std::nullopt);
        bind(row.path, "POST", row.post, row.post_body_limit);
        bind(row.path, "PUT", row.put, std::nullopt);
        bind(row.path, "DELETE", row.del, std::nullopt);
    }
    for (auto& [name, fn] : handlers)
        if (!declared.count(name)) throw std::logic_error("handler not in the route table: " + name);
    router.set_fallback([](http::Request& req) { return http::static_fallback(req.target); });
    return std::make_unique<http::Service>(std::move(router), std::move(slots));
}

}  // namespace mervane::app
