#include <chrono>
#include <string>

#include "platform/core/json_text.hpp"
#include "platform/http/error_response.hpp"
#include "platform/http/head_check.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"

namespace mervane::http {
namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

const auto& router_log() {
    static auto lg = logging::logger("mervane_desktop::server::router");
    return lg;
}

const auto& trace_log() {
    static auto lg = logging::logger(logging::kTraceTarget);
    return lg;
}

std::string_view version_text(unsigned v) { return v == 10 ? "HTTP/1.0" : "HTTP/1.1"; }

Layer or_pass_through(Layer l) {
    if (l) return l;
    return [](Request& req, const Next& next) { return next(req); };
}

thread_local const UnreadBody* current_unread_body = nullptr;

}  // namespace

const UnreadBody* unread_body() noexcept { return current_unread_body; }

UnreadBodyScope::UnreadBodyScope(const UnreadBody& body) noexcept : saved_(current_unread_body) {
    current_unread_body = &body;
}
UnreadBodyScope::~UnreadBodyScope() { current_unread_body = saved_; }

Response catch_panic_response(std::string_view text) {
    router_log()->error("Handler panicked (contained, server stays up): {}", text);
    std::string body = "{\"error\":\"Báo cáo lỗi dữ liệu — đã chặn để app không sập. Báo kỹ thuật.\",\"message\":";
    core::append_json_string(body, text);
    body += '}';
    return json_text_response(500, std::move(body));
}

Response cors_layer(Request& req, const Next& next, const Uninvited& uninvited) {
    // The page is left uninvited: a preflight is refused without any allow
    // header, so the browser never sends the request, and an answer to one
    // sent without a preflight is not readable by the page.
    if (uninvited && uninvited(req)) {
        if (req.method == "OPTIONS") {
            Response r;
            r.status = 403;
            r.headers.push_back({"vary", std::string(kVary)});
            return r;
        }
        Response r = next(req);
        std::erase_if(r.headers, [](const Header& h) { return iequals(h.name, "access-control-allow-origin"); });
        r.add_header("vary", std::string(kVary));
        return r;
    }
    if (req.method == "OPTIONS") {
        Response r;
        r.status = 200;
        r.headers.push_back({"access-control-allow-origin", "*"});
        r.headers.push_back({"access-control-allow-methods", "*"});
        r.headers.push_back({"access-control-allow-headers", "*"});
        r.headers.push_back({"vary", std::string(kVary)});
        return r;
    }
    Response r = next(req);
    r.set_header("access-control-allow-origin", "*");
    r.add_header("vary", std::string(kVary));
    return r;
}

Response trace_layer(Request& req, const Next& next) {
    auto& lg = trace_log();
    const bool debug = lg->should_log(spdlog::level::debug);
    if (debug)
        lg->debug("request{{method={} uri={} version={}}}: started processing request", req.method, req.target,
                  version_text(req.version));
    auto start = std::chrono::steady_clock::now();
    Response r = next(req);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (debug)
        lg->debug("request{{method={} uri={} version={}}}: finished processing request latency={} ms status={}",
                  req.method, req.target, version_text(req.version), ms, r.status);
    if (r.status >= 500 && r.status <= 599)
        lg->error(
            "request{{method={} uri={} version={}}}: response failed classification=Status code: {} {} latency={} ms",
            req.method, req.target, version_text(req.version), r.status, reason_phrase(r.status), ms);
    return r;
}

Service::Service(Router router, LayerSlots slots) : router_(std::move(router)), uninvited_(std::move(slots.uninvited)) {
    // Innermost first: the router, its handler-boundary translation, audit,
    // permission, cross-origin, tracing. Panic containment wraps it in handle().
    Next inner = [this](Request& req) { return answer_of([&] { return router_.dispatch(req); }); };
    Layer audit = or_pass_through(std::move(slots.audit));
    permission_ = or_pass_through(std::move(slots.permission));
    // A layer may refuse with an AppError of its own; it is answered like a handler's.
    Next with_audit = [audit, inner](Request& req) { return answer_of([&] { return audit(req, inner); }); };
    Next with_permission = [this, with_audit](Request& req) {
        // Already passed on the head, before the body was read.
        if (req.permission_passed) return with_audit(req);
        return answer_of([&] { return permission_(req, with_audit); });
    };
    Next with_cors = [this, with_permission](Request& req) { return cors_layer(req, with_permission, uninvited_); };
    // The router matches first: every layer and the handler read the route
    // declaration it found from the request.
    chain_ = [this, with_cors](Request& req) {
        req.matched = router_.match(req.method, req.path);
        return trace_layer(req, with_cors);
    };
}

std::optional<Response> Service::check_head(Request& req) const noexcept {
    // A preflight is answered by the cross-origin layer alone.
    if (req.method == "OPTIONS") return std::nullopt;
    try {
        req.matched = router_.match(req.method, req.path);
        bool passed = false;
        const Next mark_passed = [&passed](Request&) {
            passed = true;
            return Response{};
        };
        Response r = cors_layer(
            req, [&](Request& r2) { return answer_of([&] { return permission_(r2, mark_passed); }); }, uninvited_);
        if (passed) {
            req.permission_passed = true;
            return std::nullopt;
        }
        return r;
    } catch (...) {
        // Let the full chain run and answer the failure in its usual way.
        return std::nullopt;
    }
}

Response Service::handle(Request& req) const noexcept {
    try {
        try {
            return chain_(req);
        } catch (const std::exception& e) {
            return catch_panic_response(e.what());
        } catch (const char* text) {
            return catch_panic_response(text);
        } catch (const std::string& text) {
            return catch_panic_response(text);
        } catch (...) {
            return catch_panic_response("panic");
        }
    } catch (...) {
        // Even building the panic answer failed (out of memory): answer bare.
        Response r;
        r.status = 500;
        return r;
    }
}

}  // namespace mervane::http
