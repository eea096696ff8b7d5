#pragma once
// The messages that travel over the relay connection, and their strict
// readers: the relay is on the internet, so a message that is not exactly one
// of ours is dropped, never guessed at.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervane::tunnel {

struct WelcomeMessage {
    std::string type;       // present and a string; its value is not examined
    std::string tunnel_id;  // forms the public address
};

struct WsRequest {
    std::string id;
    std::string method;  // one of the seven known methods, anything else became "GET"
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // decoded bytes
};

struct WsResponse {
    std::string id;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // raw bytes; base64 on the wire
};

// One JSON object (leading and trailing white space only), every member of
// the right type and given once; nothing when the text is anything else.
std::optional<WelcomeMessage> decode_welcome(std::string_view text);
// Also refuses a header pair that is not exactly two strings and a body that
// is not canonical padded base64.
std::optional<WsRequest> decode_request(std::string_view text);
// Compact JSON, members in the order id, status, headers, body.
std::string encode_response(const WsResponse& response);

// The seven methods matched exactly; every other text is GET.
std::string relayed_method(std::string_view method);

// Standard alphabet, "=" padding.
std::string base64_encode(std::string_view bytes);
// Only the canonical form: length a multiple of four, padding only at the
// end, the unused bits of the last character zero.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mervane::tunnel
