/*
 * Serialises a JSON value to text and wraps it in a response.
 */
#include "http/json_io.hpp"

namespace mervane::http {

Response json_value_response(const boost::json::value& value, int status) {
    std::string out;
    core::write_json(out, value);
    return json_text_response(status, std::move(out));
}

}  // namespace mervane::http
