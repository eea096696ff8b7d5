#pragma once
// JSON in and out of handlers: the body and query extractors with the plain
// refusal texts clients rely on, and the answers of records and of generic
// values. Include it in a resource's .cpp; the codec templates instantiate there.
//
//   auto q = http::query_params<core::MasterListQuery>(req);     // 400 refusal
//   auto body = http::json_body<CreateWarehouseRequest>(req);    // 415 / 413 / 400 / 422
//   return http::json_response(answer);                          // declaration order
#include <boost/json/value.hpp>
#include <string>

#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/page.hpp"
#include "platform/http/extract.hpp"

namespace mervane::http {

inline constexpr std::string_view kJsonSyntaxPrefix = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kJsonDataPrefix = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

// A lot or code member beyond its length (platform/core/text_bounds.hpp) is
// the AppError BadRequest of its Vietnamese refusal, e.g. "Số lô/serial tối đa 100 ký
// tự: items[0].lot_serial".
// Money and quantity members beyond their bounds (platform/core/amount_bounds.hpp) are
// refused like a number out of range: 400 with the syntax prefix, naming the
// member, e.g. "Failed to parse the request body as JSON: opening_balance:
// invalid value: floating point `1.7e308`, expected a money amount within
// ±10^15 at line 1 column 37".
template <class T> T json_body(const Request& req) {
    require_json_content_type(req);
    auto body = body_bytes(req);
    try {
        return core::decode_json<T>(body, {.bound_figures = true});
    } catch (const core::JsonSyntaxError& e) {
        throw Rejection(400, std::string(kJsonSyntaxPrefix) + e.what());
    } catch (const core::JsonTextBoundError& e) {
        throw core::AppError::bad_request(e.what());
    } catch (const core::JsonBoundError& e) {
        throw Rejection(400, std::string(kJsonSyntaxPrefix) + e.what());
    } catch (const core::JsonDataError& e) {
        throw Rejection(422, std::string(kJsonDataPrefix) + e.what());
    }
}

// The body as a generic value, for routes that read some keys themselves
// before decoding a record from it (core::decode_value). The refusals are
// json_body's (415, 413, 400 with the same texts, nesting up to 128 deep;
// a text or key holding a NUL is json_body's 422 for a text member, e.g.
// "…: note: invalid value: string \"a\\0\", expected a string without NUL
// characters at line 1 column 12"); of a key given twice the last one is kept.
boost::json::value json_value_body(const Request& req);

// A body already read as a generic value (json_value_body), mapped onto T.
// A value that does not fit is the route's own 400: `prefix` followed by the
// reason, e.g. "Dữ liệu đơn mua không hợp lệ: invalid type …"; money and
// quantity members are held to their bounds as in json_body, the refusal
// naming the member: "…: items[0].quantity: invalid value: …".
[[noreturn]] void throw_body_value_error(std::string_view prefix, const core::JsonDataError& e);
template <class T> T decode_body_value(const boost::json::value& value, std::string_view prefix) {
    try {
        return core::decode_value<T>(value, {.bound_figures = true});
    } catch (const core::JsonDataError& e) {
        throw_body_value_error(prefix, e);
    }
}

template <class T> T query_params(const Request& req) {
    try {
        return core::decode_query<T>(req.query);
    } catch (const core::QueryError& e) {
        throw Rejection(400, std::string(kQueryPrefix) + e.what());
    }
}

// 200 (or the given status) with the record's JSON, members in declaration order.
template <class T> Response json_response(const T& value, int status = 200) {
    return json_text_response(status, core::encode_json(value));
}

// 200 with one page of a document list in the envelope the list answers.
template <class T>
Response page_response(const core::Page<T>& page, core::PageEcho echo = core::PageEcho::limit_page_total) {
    return json_text_response(200, core::encode_page(page, echo));
}

// A generic value: object members in ascending byte order of their names.
Response json_value_response(const boost::json::value& value, int status = 200);

}  // namespace mervane::http
