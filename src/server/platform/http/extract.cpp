/*
 * Gives handlers the request body and checks its declared type, throwing a Rejection where either
 * is unacceptable; answer_of turns that into the plain-text response.
 */
#include "platform/http/extract.hpp"

namespace mervane::http {
namespace {

// Changes ASCII letters only, whatever the locale: 'A' is 65 and becomes 97, 'a'.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view body_bytes(const Request& req) {
    switch (req.body_state) {
        case BodyState::TooLarge: throw Rejection(413, "Failed to buffer the request body: length limit exceeded");
        case BodyState::Unreadable: throw Rejection(400, "Failed to buffer the request body: " + req.body_error);
        case BodyState::Complete: break;
    }
    // A complete body is still measured against the limit; one of exactly body_limit bytes passes.
    if (req.body.size() > req.body_limit)
        throw Rejection(413, "Failed to buffer the request body: length limit exceeded");
    return req.body;
}

bool is_json_content_type(std::string_view ct) {
    // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
    // Without a semicolon the whole value is kept.
    auto mime = lower(trim(ct.substr(0, ct.find(';'))));
    if (mime == "application/json") return true;
    // application/<anything>+json counts too.
    constexpr std::string_view app = "application/";
    // Longer than 12 + 5 characters means something must stand before the suffix:
    // "application/+json" has 17 and fails, "application/x+json" has 18 and passes.
    return mime.size() > app.size() + 5 && mime.compare(0, app.size(), app) == 0 && mime.ends_with("+json");
}

void require_json_content_type(const Request& req) {
    auto ct = req.header("content-type");
    if (!ct || !is_json_content_type(*ct))
        throw Rejection(415, "Expected request with `Content-Type: application/json`");
}

}  // namespace mervane::http
