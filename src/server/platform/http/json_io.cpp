/*
 * Reads request bodies as JSON values, writes JSON values as responses, and turns decoding errors
 * into refusals.
 */
#include "platform/http/json_io.hpp"

#include "platform/core/app_error.hpp"

namespace mervane::http {

boost::json::value json_value_body(const Request& req) {
    // Checked before the body, so a wrong type gets 415 even when the body is also too large.
    require_json_content_type(req);
    auto body = body_bytes(req);
    try {
        return core::decode_json<boost::json::value>(body);
    } catch (const core::JsonSyntaxError& e) {
        // Text that is not JSON gives 400; a JsonDataError gives 422.
        throw Rejection(400, std::string(kJsonSyntaxPrefix) + e.what());
    } catch (const core::JsonDataError& e) {
        throw Rejection(422, std::string(kJsonDataPrefix) + e.what());
    }
}

Response json_value_response(const boost::json::value& value, int status) {
    std::string out;
    core::write_json(out, value);
    return json_text_response(status, std::move(out));
}

// Always throws, and as an AppError, so the client gets a JSON body where json_value_body's
// refusals are plain text.
void throw_body_value_error(std::string_view prefix, const core::JsonDataError& e) {
    // A lot or code too long is a refusal of its own, in the user's words.
    if (dynamic_cast<const core::JsonTextBoundError*>(&e)) throw core::AppError::bad_request(e.what());
    throw core::AppError::bad_request(std::string(prefix) + e.what());
}

}  // namespace mervane::http
