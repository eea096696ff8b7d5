/*
 * Stores routes as a tree of path segments and picks the handler for a request. add builds the
 * tree and throws on a bad or repeated pattern; find walks it, and body_limit_for, match and
 * dispatch all rely on that one walk, so they agree on the node a path reaches. The path is
 * settled before the method: once a node is found, a method it lacks gives 405 and no other branch
 * is tried. Parameters are collected undecoded and are decoded only when dispatch has found the
 * endpoint.
 */
#include "platform/http/router.hpp"

#include <map>
#include <stdexcept>

#include "platform/core/hex.hpp"
#include "platform/core/utf8.hpp"
#include "platform/http/error_response.hpp"

namespace mervane::http {

// One position in the tree. All patterns with a parameter here share the single param child, which
// is why they must agree on param_name.
struct Router::Node {
    // std::less<> lets find look up a string_view without building a std::string.
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    std::unique_ptr<Node> param;
    std::string param_name;
    struct Endpoint {
        std::string method;
        Handler handler;
        std::optional<std::size_t> body_limit;
        BoundDeclaration declaration;
    };
    std::vector<Endpoint> endpoints;  // registration order: it orders `allow`
};

// Borrows a node from the tree, so it must not outlive the router.
struct Router::Found {
    const Node* node;
};

// The constructor, destructor and moves are defined here because unique_ptr<Node> needs the
// complete Node, which the header only declares. A moved-from router has no root and must be
// assigned again before it is used.
Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

namespace {

// Empty segments are kept: "/a/" gives "a" and "", and "/" gives one empty segment. An empty
// result therefore means just that the path has no leading slash. The views point into the
// caller's path.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    size_t pos = 0;
    while (true) {
        size_t slash = path.find('/', pos);
        out.push_back(path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> percent_decode_segment(std::string_view seg) {
    std::string out;
    out.reserve(seg.size());
    for (size_t i = 0; i < seg.size(); ++i) {
        // An escape that is cut short or has a non-hex digit is copied as it stands: "%4" stays
        // "%4", while "a%20b" becomes "a b".
        if (seg[i] == '%' && i + 2 < seg.size()) {
            int hi = core::hex_digit_value(seg[i + 1]), lo = core::hex_digit_value(seg[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(seg[i]);
    }
    // Checked on the whole result, since one character may be spread over several escapes.
    if (!core::is_valid_utf8(out)) return std::nullopt;
    return out;
}

void Router::add(std::string_view pattern, std::string_view method, Handler handler, std::optional<std::size_t> limit,
                 BoundDeclaration declaration) {
    auto segments = split_path(pattern);
    if (segments.empty()) throw std::logic_error("route pattern must begin with '/': " + std::string(pattern));
    Node* node = root_.get();
    for (auto seg : segments) {
        if (seg.empty()) throw std::logic_error("empty segment in route pattern: " + std::string(pattern));
        if (seg.front() == ':') {
            auto name = seg.substr(1);
            if (name.empty()) throw std::logic_error("unnamed parameter in route pattern: " + std::string(pattern));
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->param_name = std::string(name);
            } else if (node->param_name != name) {
                throw std::logic_error("conflicting parameter names in route pattern: " + std::string(pattern));
            }
            node = node->param.get();
        } else {
            auto it = node->literals.find(seg);
            if (it == node->literals.end())
                it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
            node = it->second.get();
        }
    }
    // By now the pattern's nodes exist, so a throw here or above can leave nodes without
    // endpoints; find treats those as no match.
    for (auto& e : node->endpoints)
        if (e.method == method)
            throw std::logic_error("route registered twice: " + std::string(method) + " " + std::string(pattern));
    node->endpoints.push_back({std::string(method), std::move(handler), limit, std::move(declaration)});
}

void Router::set_fallback(Handler handler) { fallback_ = std::move(handler); }

std::optional<Router::Found> Router::find(std::string_view path,
                                          std::vector<std::pair<std::string, std::string>>* params) const {
    auto segs = split_path(path);
    if (segs.empty()) return std::nullopt;
    // Depth-first with literals first; a literal branch that ends without any
    // endpoint gives way to the parameter branch.
    struct Walker {
        const std::vector<std::string_view>& segs;
        std::vector<std::pair<std::string, std::string>>* params;
        const Node* go(const Node* n, size_t i) {
            // A node that is only a step towards longer patterns has no endpoints and is no match.
            if (i == segs.size()) return n->endpoints.empty() ? nullptr : n;
            auto seg = segs[i];
            if (auto it = n->literals.find(seg); it != n->literals.end())
                if (auto* hit = go(it->second.get(), i + 1)) return hit;
            // A parameter takes exactly one non-empty segment.
            if (n->param && !seg.empty()) {
                size_t mark = params ? params->size() : 0;
                if (params) params->emplace_back(n->param_name, std::string(seg));
                if (auto* hit = go(n->param.get(), i + 1)) return hit;
                // Undoes the failed branch. With "/a/:x/b" and "/:y/c/d", the path "/a/c/d" first
                // records x=c under the literal "a", fails at "d", and must drop it before y=a is
                // recorded.
                if (params) params->resize(mark);
            }
            return nullptr;
        }
    };
    Walker w{segs, params};
    const Node* hit = w.go(root_.get(), 0);
    if (!hit) return std::nullopt;
    return Found{hit};
}

std::size_t Router::body_limit_for(std::string_view method, std::string_view path) const {
    auto found = find(path, nullptr);
    if (!found) return kDefaultBodyLimit;
    // HEAD is looked up as GET here, as in match and dispatch, so it gets GET's limit.
    std::string_view m = method == "HEAD" ? std::string_view("GET") : method;
    for (auto& e : found->node->endpoints)
        if (e.method == m) return e.body_limit.value_or(kDefaultBodyLimit);
    return kDefaultBodyLimit;
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
    auto found = find(path, nullptr);
    if (!found) return {};
    RouteMatch m;
    // front() is valid because find returns only nodes with endpoints. It is the first one
    // registered, whatever method was asked for.
    m.path_declaration = found->node->endpoints.front().declaration;
    std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
    for (auto& e : found->node->endpoints)
        if (e.method == wanted) m.declaration = e.declaration;
    return m;
}

Response Router::dispatch(Request& req) const {
    // Split before decoding, so an escaped slash stays inside its segment: "U%2F2" reaches the
    // handler as "U/2".
    std::vector<std::pair<std::string, std::string>> raw;
    auto found = find(req.path, &raw);
    if (!found) {
        if (fallback_) return fallback_(req);
        Response r;
        r.status = 404;
        r.body = "404 Not Found";
        return r;
    }
    const bool head = req.method == "HEAD";
    std::string_view method = head ? std::string_view("GET") : std::string_view(req.method);
    for (auto& e : found->node->endpoints) {
        if (e.method != method) continue;
        // Set before the handler runs, so that the handler sees the limit of its own route.
        req.body_limit = e.body_limit.value_or(kDefaultBodyLimit);
        req.params.clear();
        for (auto& [name, value] : raw) {
            auto decoded = percent_decode_segment(value);
            if (!decoded) return plain_text_response(400, "Invalid UTF-8 in `" + name + "`");
            // No key, code or file name holds a NUL, and the database refuses
            // one in a text: "%00" names nothing and is refused here, for every
            // route, rather than failing deep in a query.
            if (decoded->find('\0') != std::string::npos)
                return plain_text_response(400, "Invalid `" + name + "` in the path: a NUL character is not allowed");
            req.params.emplace_back(name, std::move(*decoded));
        }
        Response r = e.handler(req);
        // The body is left in place and only flagged, so its length can still be announced.
        if (head) r.omit_body = true;
        return r;
    }
    // Reached when the path exists but none of its endpoints has the method.
    std::string allow;
    for (auto& e : found->node->endpoints) {
        if (!allow.empty()) allow += ',';
        allow += e.method;
        if (e.method == "GET") allow += ",HEAD";
    }
    Response r;
    r.status = 405;
    r.headers.push_back({"allow", std::move(allow)});
    return r;
}

}  // namespace mervane::http
