#pragma once
// multipart/form-data bodies of the upload routes (product image, attachments,
// restore), read one field at a time over the already buffered body.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/error_response.hpp"
#include "platform/http/message.hpp"

namespace mervane::http {

inline constexpr std::string_view kInvalidBoundaryText = "Invalid `boundary` for `multipart/form-data` request";
inline constexpr std::string_view kMultipartParseText = "Error parsing `multipart/form-data` request";

// A refusal of a multipart body; what() is the plain-text answer body. It is
// a Rejection, so a handler that lets it pass is answered like any decoder's.
struct MultipartError : Rejection {
    MultipartError(int status, std::string_view text);
    // The plain-text answer (text/plain; charset=utf-8).
    Response response() const;
};

struct MultipartField {
    std::string name;
    std::optional<std::string> filename;      // decoded; filename* wins over filename
    std::optional<std::string> content_type;  // the part's Content-Type as sent
    std::string_view data;                    // borrowed from the request body
};

// Pull parser: each next_field() finds one part. The request (its body) must
// outlive the reader and every field it hands out.
class MultipartReader {
public:
    // Throws MultipartError (400, kInvalidBoundaryText) unless the Content-Type
    // is multipart/form-data with a boundary of 1 to 70 characters.
    static MultipartReader from_request(const Request& req);

    // The next field in body order, or nothing after the closing delimiter.
    // Throws MultipartError (400, kMultipartParseText) on a malformed body, and
    // the buffering refusal when the body did not arrive in full.
    std::optional<MultipartField> next_field();

private:
    enum class State { Preamble, Parts, Done, Failed };

    MultipartReader(std::string_view body, const std::string& boundary);
    [[noreturn]] void fail(int status, std::string_view text);

    std::string_view body_;
    std::string delimiter_;  // CRLF "--" boundary
    std::size_t pos_ = 0;    // start of the next part's headers
    State state_ = State::Preamble;
    int failure_status_ = 0;
    std::string failure_text_;
};

}  // namespace mervane::http
