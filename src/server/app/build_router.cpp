#include <malloc.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "app/router.hpp"
#include "app/work_limits.hpp"
#include "auth/current_user.hpp"
#include "auth/page_origin.hpp"
#include "auth/tokens.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/work_scope.hpp"
#include "platform/http/error_response.hpp"
#include "platform/http/static_files.hpp"
#include "platform/http/write_pause.hpp"

namespace mervane::app {

namespace {

db::WorkLimits route_work_limits(route_table::Work work) {
    switch (work) {
        case route_table::Work::heavy: return {kHeavyStatementTimeout, true};
        case route_table::Work::tool: return {kToolStatementTimeout, false};
        case route_table::Work::heavy_tool: return {kToolStatementTimeout, true};
        case route_table::Work::plain: break;
    }
    return {kRequestStatementTimeout, false};
}

// What a declaration says of every method of its path: the guard's and the
// audit log's path-wide facts, which they read from any declaration of the
// path (even for a method it does not serve).
bool same_for_the_whole_path(const route_table::Route& a, const route_table::Route& b) {
    return a.need.caller_unread == b.need.caller_unread &&
           a.need.during_password_change == b.need.during_password_change && a.audit.unrecorded == b.audit.unrecorded &&
           a.audit.from_body == b.audit.from_body && a.foreign_page_refusal == b.foreign_page_refusal;
}

}  // namespace

HeavyWorkGate::Slot::~Slot() {
    if (gate_) gate_->leave(user_);
}

HeavyWorkGate::Refusal HeavyWorkGate::full_for(const Mine& mine) const noexcept {
    if (running_ >= limits_.total) return Refusal::total;
    if (mine.running >= limits_.per_user) return Refusal::per_user;
    return Refusal::none;
}

std::optional<HeavyWorkGate::Slot> HeavyWorkGate::enter(const std::string& user_id, Refusal& refusal) {
    std::unique_lock lk(mutex_);
    // std::map keeps its nodes where they are: the reference outlives the wait.
    auto& mine = per_user_[user_id];
    refusal = full_for(mine);
    if (refusal != Refusal::none && waiting_ < limits_.waiting && mine.waiting < limits_.waiting_per_user) {
        ++waiting_;
        ++mine.waiting;
        freed_.wait_for(lk, limits_.wait, [&] { return full_for(mine) == Refusal::none; });
        --waiting_;
        --mine.waiting;
        refusal = full_for(mine);
    }
    if (refusal == Refusal::none) {
        ++mine.running;
        ++running_;
        return Slot(this, user_id);
    }
    if (mine.running == 0 && mine.waiting == 0) per_user_.erase(user_id);
    return std::nullopt;
}

std::size_t HeavyWorkGate::waiting() const {
    std::lock_guard lk(mutex_);
    return waiting_;
}

void HeavyWorkGate::leave(const std::string& user_id) noexcept {
    bool last;
    {
        std::lock_guard lk(mutex_);
        if (auto it = per_user_.find(user_id);
            it != per_user_.end() && --it->second.running == 0 && it->second.waiting == 0)
            per_user_.erase(it);
        last = --running_ == 0 && waiting_ == 0;
    }
    // Whoever waits for the total or for this user's share: each waiter
    // checks its own bound again.
    freed_.notify_all();
    // Heavy work leaves many small blocks behind in the allocator's arenas;
    // once none runs, the free pages go back to the system, so a burst of
    // reports does not keep the process large for the rest of the day.
    if (last) ::malloc_trim(0);
}

// After a burst of this many requests at once, the memory they freed goes
// back to the system when the last of them ends.
constexpr std::size_t kBurstForTrim = 8;

std::shared_ptr<void> UserWorkGate::try_enter(const std::string& user_id) {
    {
        std::lock_guard lk(mutex_);
        auto& mine = per_user_running_[user_id];
        if (mine >= per_user_) return nullptr;
        ++mine;
        ++running_;
        peak_ = std::max(peak_, running_);
    }
    // The hold's deleter gives the place back; the pointer itself means nothing.
    return std::shared_ptr<void>(this, [user_id](UserWorkGate* gate) { gate->leave(user_id); });
}

void UserWorkGate::leave(const std::string& user_id) noexcept {
    bool trim = false;
    {
        std::lock_guard lk(mutex_);
        if (auto it = per_user_running_.find(user_id); it != per_user_running_.end() && --it->second == 0)
            per_user_running_.erase(it);
        if (--running_ == 0 && peak_ >= kBurstForTrim) {
            trim = true;
            peak_ = 0;
        }
    }
    // A flood of list pages leaves its freed blocks spread over the
    // allocator's arenas; without this the process stays at its peak size.
    if (trim) ::malloc_trim(0);
}

http::Response user_busy_response() {
    auto r = http::error_body_response(429, kUserBusyText);
    r.set_header("retry-after", "2");
    return r;
}

bool is_big_list_page(const http::Request& req) {
    if (req.method != "GET" && req.method != "HEAD") return false;
    std::string_view q = req.query;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (!pair.starts_with("limit=")) continue;
        std::string_view digits = pair.substr(6);
        // Leading zeros and a value too long for any number both count by
        // their digits: "limit=99999999999999999999" is big, not unreadable.
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (digits.size() > 9) return true;
        std::int64_t n = 0;
        for (char c : digits) n = n * 10 + (c - '0');
        if (n > kBigListRows) return true;
    }
    return false;
}

http::Response run_route_work(route_table::Work work, HeavyWorkGate& gate, http::Request& req,
                              const std::function<http::Response(http::Request&)>& handler) {
    if (work == route_table::Work::plain && is_big_list_page(req)) work = route_table::Work::heavy;
    const bool takes_slot =
        (work == route_table::Work::heavy || work == route_table::Work::heavy_tool) && req.active_user_id;
    HeavyWorkGate::Refusal refusal = HeavyWorkGate::Refusal::none;
    std::optional<HeavyWorkGate::Slot> slot = takes_slot ? gate.enter(*req.active_user_id, refusal) : std::nullopt;
    if (takes_slot && !slot) {
        auto r = http::error_body_response(503, refusal == HeavyWorkGate::Refusal::per_user ? kHeavyUserBusyText
                                                                                            : kHeavyBusyText);
        r.set_header("retry-after", "5");
        return r;
    }
    db::WorkLimits limits = route_work_limits(work);
    // A read's statements are planned for its window, its search and its page.
    limits.plan_for_values = req.method == "GET" || req.method == "HEAD";
    db::WorkScope scope(limits);
    return handler(req);
}

std::unique_ptr<http::Service> build_router(state::AppState state, const route_table::HandlerRegistry& handlers,
                                            http::LayerSlots slots) {
    return build_router(std::move(state), handlers, std::move(slots), HeavyLimits{});
}

std::unique_ptr<http::Service> build_router(state::AppState state, const route_table::HandlerRegistry& handlers,
                                            http::LayerSlots slots, const HeavyLimits& heavy) {
    auto shared = std::make_shared<const state::AppState>(std::move(state));
    auto gate = std::make_shared<HeavyWorkGate>(heavy);
    http::Router router;
    std::set<std::string_view> declared;
    auto bind = [&](const route_table::Route& route) {
        if (route.name.empty()) return;
        declared.insert(route.name);
        http::Handler h;
        if (auto it = handlers.find(route.name); it != handlers.end()) {
            h = [shared, gate, work = route.work, fn = it->second](http::Request& req) {
                return run_route_work(work, *gate, req, [&](http::Request& r) { return fn(*shared, r); });
            };
            if (!route.foreign_page_refusal.empty())
                h = [refusal = route.foreign_page_refusal, h = std::move(h)](http::Request& req) {
                    if (route_table::foreign_page_refused(req)) throw core::AppError::forbidden(std::string(refusal));
                    return h(req);
                };
        } else {
            h = [name = route.name](http::Request&) { return http::not_implemented_response(name); };
        }
        router.add(route.path, route.method, std::move(h), route.body_limit, &route);
    };
    // Path by path, methods in the table's order, so the `allow` header of a
    // 405 lists them GET, POST, PUT, DELETE whatever order a resource
    // declares them in.
    for (const auto& row : route_table()) {
        const route_table::Route* first = nullptr;
        for (std::string_view method : {"GET", "POST", "PUT", "DELETE"})
            for (const auto& r : all_routes()) {
                if (r.path != row.path || r.method != method) continue;
                if (first && !same_for_the_whole_path(*first, r))
                    throw std::logic_error("the declarations of " + std::string(r.path) +
                                           " disagree on what holds for every method of it");
                if (!first) first = &r;
                bind(r);
            }
    }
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
    // Each signed-in user's share of the request work is taken before the
    // permission layer reads anything: a flood costs one HMAC per request.
    // A request that passed on its head (its body then read) keeps the share
    // it took there.
    auto users = std::make_shared<UserWorkGate>();
    auto with_user_share = [users, key = shared->jwt_key](http::Layer layer) -> http::Layer {
        return [layer = std::move(layer), users, key](http::Request& req, const http::Next& next) {
            if (!req.work_hold && key) {
                if (auto bearer = auth::bearer_token(req)) {
                    std::optional<std::string> user_id;
                    try {
                        user_id = auth::verify_access_token(*key, *bearer).sub;
                    } catch (const auth::TokenFailure&) {
                        // The permission layer answers for a bad token.
                    }
                    if (user_id) {
                        req.work_hold = users->try_enter(*user_id);
                        if (!req.work_hold) return user_busy_response();
                    }
                }
            }
            return layer(req, next);
        };
    };
    // A write is held back during a restore before it does any work, its
    // audit entry included; the hold it takes lasts until that entry is
    // written, so a restore waiting for the writes under way waits for both.
    auto with_write_gate = [](http::Layer layer) -> http::Layer {
        return [layer = std::move(layer)](http::Request& req, const http::Next& next) {
            std::shared_ptr<void> hold;
            if (route_table::held_back_by_restore(req)) {
                hold = http::enter_write();
                if (!hold) {
                    auto r = http::error_body_response(503, http::kRestoreUnderWayText);
                    r.set_header("retry-after", std::to_string(http::kRestoreRetryAfterSeconds));
                    return r;
                }
            }
            return layer(req, next);
        };
    };
    slots.permission = with_user_share(with_request_limits(std::move(slots.permission)));
    slots.audit = with_write_gate(with_request_limits(std::move(slots.audit)));
    // A page of another site is invited nowhere: its preflight is refused and
    // no answer is readable by it. The program's own pages (the window, the
    // interface at the address it was opened by) never need an invitation.
    if (!slots.uninvited)
        slots.uninvited = [](const http::Request& req) {
            return route_table::foreign_page_refused(req) || auth::from_foreign_page(req);
        };
    return std::make_unique<http::Service>(std::move(router), std::move(slots));
}

}  // namespace mervane::app
