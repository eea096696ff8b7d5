#include <malloc.h>

#include <set>
#include <stdexcept>

#include "app/route_table.hpp"
#include "app/work_limits.hpp"
#include "db/work_scope.hpp"
#include "http/error_response.hpp"
#include "http/static_files.hpp"

namespace mervane::app {

namespace {

db::WorkLimits route_work_limits(Work work) {
    switch (work) {
        case Work::heavy: return {kHeavyStatementTimeout, true};
        case Work::tool: return {kToolStatementTimeout, false};
        case Work::heavy_tool: return {kToolStatementTimeout, true};
        case Work::plain: break;
    }
    return {kRequestStatementTimeout, false};
}

}  // namespace

HeavyWorkGate::Slot::~Slot() {
    if (gate_) gate_->leave(user_);
}

std::optional<HeavyWorkGate::Slot> HeavyWorkGate::try_enter(const std::string& user_id, Refusal& refusal) {
    std::lock_guard lk(mutex_);
    auto& mine = per_user_[user_id];
    if (running_ >= limits_.total) {
        refusal = Refusal::total;
    } else if (mine >= limits_.per_user) {
        refusal = Refusal::per_user;
    } else {
        ++mine;
        ++running_;
        refusal = Refusal::none;
        return Slot(this, user_id);
    }
    if (mine == 0) per_user_.erase(user_id);
    return std::nullopt;
}

void HeavyWorkGate::leave(const std::string& user_id) noexcept {
    bool last;
    {
        std::lock_guard lk(mutex_);
        if (auto it = per_user_.find(user_id); it != per_user_.end() && --it->second == 0) per_user_.erase(it);
        last = --running_ == 0;
    }
    // Heavy work leaves many small blocks behind in the allocator's arenas;
    // once none runs, the free pages go back to the system, so a burst of
    // reports does not keep the process large for the rest of the day.
    if (last) ::malloc_trim(0);
}

http::Response run_route_work(Work work, HeavyWorkGate& gate, http::Request& req,
                              const std::function<http::Response(http::Request&)>& handler) {
    const bool takes_slot = (work == Work::heavy || work == Work::heavy_tool) && req.active_user_id;
    HeavyWorkGate::Refusal refusal = HeavyWorkGate::Refusal::none;
    std::optional<HeavyWorkGate::Slot> slot =
        takes_slot ? gate.try_enter(*req.active_user_id, refusal) : std::nullopt;
    if (takes_slot && !slot) {
        auto r = http::error_body_response(
            503, refusal == HeavyWorkGate::Refusal::per_user ? kHeavyUserBusyText : kHeavyBusyText);
        r.set_header("retry-after", "5");
        return r;
    }
    db::WorkScope scope(route_work_limits(work));
    return handler(req);
}


std::unique_ptr<http::Service> build_router(AppState state, const HandlerRegistry& handlers, http::LayerSlots slots) {
    auto shared = std::make_shared<const AppState>(std::move(state));
    auto gate = std::make_shared<HeavyWorkGate>();
    http::Router router;
    std::set<std::string_view> declared;
    auto bind = [&](std::string_view path, std::string_view method, std::string_view name,
                    std::optional<std::size_t> limit, Work work) {
        if (name.empty()) return;
        declared.insert(name);
        http::Handler h;
        if (auto it = handlers.find(name); it != handlers.end()) {
            h = [shared, gate, work, fn = it->second](http::Request& req) {
                return run_route_work(work, *gate, req, [&](http::Request& r) { return fn(*shared, r); });
            };
        } else {
            h = [name](http::Request&) { return http::not_implemented_response(name); };
        }
        router.add(path, method, std::move(h), limit);
    };
    // Path by path, methods in the table's order, so the `allow` header of a
    // 405 lists them GET, POST, PUT, DELETE whatever order a resource
    // declares them in.
    for (const auto& row : route_table())
        for (std::string_view method : {"GET", "POST", "PUT", "DELETE"})
            for (const auto& r : all_routes())
                if (r.path == row.path && r.method == method) bind(r.path, r.method, r.name, r.body_limit, r.work);
    for (auto& [name, fn] : handlers)
        if (!declared.count(name)) throw std::logic_error("handler not in the route table: " + name);
    router.set_fallback([](http::Request& req) { return http::static_fallback(req.target); });
    // The layers' own reads and writes (the caller's account, the audit
    // entry) run under the ordinary request time-out too.
    auto with_request_limits = [](http::Layer layer) -> http::Layer {
        return [layer = std::move(layer)](http::Request& req, const http::Next& next) {
            db::WorkScope scope(db::WorkLimits{kRequestStatementTimeout, false});
            return layer ? layer(req, next) : next(req);
        };
    };
    slots.permission = with_request_limits(std::move(slots.permission));
    slots.audit = with_request_limits(std::move(slots.audit));
    return std::make_unique<http::Service>(std::move(router), std::move(slots));
}

}  // namespace mervane::app
