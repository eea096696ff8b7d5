/*
 * Implements header and parameter lookup on requests and responses, plus small builders for JSON
 * and plain-text answers. Header lookups and replacement go through iequals, so names match
 * whatever their ASCII case, while path parameters match exactly. Lookups return views into the
 * message's own strings, which stay valid only while those strings are neither changed nor
 * destroyed.
 */
#include "platform/http/message.hpp"

#include <algorithm>

namespace mervane::http {

bool iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Both bytes are held unsigned, so values above 127 stay positive and simply have to be
        // equal.
        unsigned char x = a[i], y = b[i];
        // Folds ASCII letters only, independent of locale: 'H' is 72 and becomes 104, 'h'.
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    // With repeated headers the first one in the list wins; later ones are reachable only by
    // walking headers.
    for (auto& h : headers)
        if (iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::string_view Request::param(std::string_view name) const {
    for (auto& [k, v] : params)
        if (k == name) return v;
    // A parameter that matched with an empty value looks the same as a missing one here.
    return {};
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (auto& h : headers)
        if (iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

void Response::set_header(std::string name, std::string value) {
    // The erase has to run before the push, which moves name away and would otherwise have its new
    // entry removed too. Setting "content-type" drops an existing "Content-Type", and the new
    // header goes to the end of the list.
    std::erase_if(headers, [&](const Header& h) { return iequals(h.name, name); });
    headers.push_back({std::move(name), std::move(value)});
}

void Response::add_header(std::string name, std::string value) {
    // Keeps existing headers of the same name, as repeated ones such as Set-Cookie need.
    headers.push_back({std::move(name), std::move(value)});
}

Response json_text_response(int status, std::string json) {
    Response r;
    r.status = status;
    r.headers.push_back({"content-type", "application/json"});
    r.body = std::move(json);
    return r;
}

Response plain_text_response(int status, std::string text) {
    Response r;
    r.status = status;
    r.headers.push_back({"content-type", "text/plain; charset=utf-8"});
    r.body = std::move(text);
    return r;
}

std::string_view reason_phrase(int s) noexcept {
    switch (s) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        // A status outside the table, such as 418, gives an empty phrase rather than an error.
        default: return "";
    }
}

}  // namespace mervane::http
