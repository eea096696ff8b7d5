#include "platform/http/multipart.hpp"

#include "platform/core/hex.hpp"
#include "platform/core/unicode_nfc.hpp"
#include "platform/core/utf8.hpp"

#include <cstring>
#include <utility>

namespace mervane::http {
namespace {

constexpr std::size_t kMaxBoundary = 70;
// A part's header block, blank line included. Browsers send two short
// headers; anything this large is garbage or an attempt to make us scan.
constexpr std::size_t kMaxHeaderBlock = 8 * 1024;

bool is_ows(char c) { return c == ' ' || c == '\t'; }

bool is_tchar(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

void skip_ows(std::string_view s, std::size_t& i) {
    while (i < s.size() && is_ows(s[i])) ++i;
}

// A quoted-string starting at s[i] == '"'; on success i is past the closing
// quote. "\"" and "\\" are escapes. Browsers do not escape at all (they
// percent-encode quotes), so a value that only closes when backslashes are read
// literally - a name ending in "\" - is taken that way rather than refused.
bool read_quoted(std::string_view s, std::size_t& i, std::string& out) {
    out.clear();
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == '\\' && j + 1 < s.size() && (s[j + 1] == '"' || s[j + 1] == '\\')) {
            out += s[++j];
        } else if (s[j] == '"') {
            i = j + 1;
            return true;
        } else {
            out += s[j];
        }
    }
    auto close = s.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    out.assign(s.substr(i + 1, close - i - 1));
    i = close + 1;
    return true;
}

// Walks `*( OWS ";" OWS [ name OWS "=" OWS value ] ) OWS` where value is a
// quoted-string or anything up to the next ";". Calls on_param(name, value)
// and stops (false) when it says so; false also when the text is malformed.
template <class OnParam> bool for_each_param(std::string_view s, OnParam&& on_param) {
    std::size_t i = 0;
    std::string value;
    for (;;) {
        skip_ows(s, i);
        if (i == s.size()) return true;
        if (s[i] != ';') return false;
        ++i;
        skip_ows(s, i);
        if (i == s.size() || s[i] == ';') continue;
        std::size_t name_start = i;
        while (i < s.size() && is_tchar(s[i])) ++i;
        std::string_view name = s.substr(name_start, i - name_start);
        if (name.empty()) return false;
        skip_ows(s, i);
        if (i == s.size() || s[i] != '=') return false;
        ++i;
        skip_ows(s, i);
        if (i < s.size() && s[i] == '"') {
            if (!read_quoted(s, i, value)) return false;
        } else {
            std::size_t start = i;
            while (i < s.size() && s[i] != ';') ++i;
            value.assign(trim_ows(s.substr(start, i - start)));
        }
        if (!on_param(name, std::move(value))) return false;
    }
}

std::optional<std::string> boundary_from_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return std::nullopt;
    std::string_view ct = *content_type;
    std::size_t semi = ct.find(';');
    if (!iequals(trim_ows(ct.substr(0, semi)), "multipart/form-data")) return std::nullopt;
    if (semi == std::string_view::npos) return std::nullopt;
    std::optional<std::string> boundary;
    bool ok = for_each_param(ct.substr(semi), [&](std::string_view name, std::string value) {
        if (!iequals(name, "boundary")) return true;
        if (boundary) return false;  // two boundaries: which one would the sender mean?
        boundary = std::move(value);
        return true;
    });
    if (!ok || !boundary || boundary->empty() || boundary->size() > kMaxBoundary) return std::nullopt;
    // Header values cannot carry CR or LF, but the parameter decoding could
    // let other control bytes through; none belongs in a delimiter line.
    for (unsigned char c : *boundary)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return boundary;
}

// charset "'" [language] "'" percent-encoded value, as in filename*=UTF-8''...
// Nothing when it cannot be decoded; the plain filename then stands.
std::optional<std::string> decode_ext_value(std::string_view v) {
    std::size_t q1 = v.find('\'');
    if (q1 == std::string_view::npos) return std::nullopt;
    std::size_t q2 = v.find('\'', q1 + 1);
    if (q2 == std::string_view::npos) return std::nullopt;
    std::string_view charset = v.substr(0, q1);
    bool utf8 = iequals(charset, "utf-8");
    if (!utf8 && !iequals(charset, "iso-8859-1")) return std::nullopt;
    std::string bytes;
    for (std::size_t i = q2 + 1; i < v.size(); ++i) {
        if (v[i] != '%') {
            bytes += v[i];
            continue;
        }
        if (i + 2 >= v.size()) return std::nullopt;
        int hi = core::hex_digit_value(v[i + 1]), lo = core::hex_digit_value(v[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (utf8) {
        if (!core::is_valid_utf8(bytes)) return std::nullopt;
        return bytes;
    }
    std::string out;  // Latin-1 bytes are the first 256 code points
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// form-data; name="..."; filename="..."; filename*=UTF-8''...
bool parse_disposition(std::string_view value, MultipartField& field) {
    std::size_t semi = value.find(';');
    if (!iequals(trim_ows(value.substr(0, semi)), "form-data")) return false;
    if (semi == std::string_view::npos) return false;
    std::optional<std::string> name, filename, filename_ext;
    bool ok = for_each_param(value.substr(semi), [&](std::string_view key, std::string v) {
        std::optional<std::string>* slot = iequals(key, "name")        ? &name
                                           : iequals(key, "filename")  ? &filename
                                           : iequals(key, "filename*") ? &filename_ext
                                                                       : nullptr;
        if (!slot) return true;
        if (*slot) return false;  // a repeated parameter has no single meaning
        *slot = std::move(v);
        return true;
    });
    if (!ok || !name) return false;
    field.name = std::move(*name);
    if (filename_ext)
        if (auto decoded = decode_ext_value(*filename_ext)) filename = std::move(decoded);
    // A file named on a Mac arrives decomposed; it is stored as every other text.
    if (filename && core::is_valid_utf8(*filename)) filename = core::to_nfc(*filename);
    field.filename = std::move(filename);
    return true;
}

struct Delimiter {
    std::size_t at = 0;    // first byte of the delimiter (its CRLF)
    std::size_t next = 0;  // first byte after the delimiter line
    bool closing = false;  // "--" after the boundary: no more parts
};

// After "--boundary": "--" closes; optional blanks and CRLF open a part.
// Anything else means the boundary text merely starts a longer line of data.
std::optional<Delimiter> delimiter_line(std::string_view body, std::size_t after) {
    if (body.substr(after).starts_with("--")) return Delimiter{0, body.size(), true};
    std::size_t j = after;
    skip_ows(body, j);
    if (body.substr(j).starts_with("\r\n")) return Delimiter{0, j + 2, false};
    return std::nullopt;
}

std::optional<Delimiter> find_delimiter(std::string_view body, std::string_view delim, std::size_t from) {
    while (from <= body.size() && body.size() - from >= delim.size()) {
        // glibc's memmem is linear in the worst case, so hostile bodies full of
        // near-boundaries cost no more than ordinary ones.
        const void* hit = ::memmem(body.data() + from, body.size() - from, delim.data(), delim.size());
        if (!hit) return std::nullopt;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - body.data());
        if (auto d = delimiter_line(body, at + delim.size())) {
            d->at = at;
            return d;
        }
        from = at + 1;
    }
    return std::nullopt;
}

bool valid_header_value(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

}  // namespace

MultipartError::MultipartError(int status_code, std::string_view text) : Rejection(status_code, std::string(text)) {}

Response MultipartError::response() const { return rejection_response(*this); }

MultipartReader::MultipartReader(std::string_view body, const std::string& boundary)
    : body_(body), delimiter_("\r\n--" + boundary) {}

MultipartReader MultipartReader::from_request(const Request& req) {
    auto boundary = boundary_from_content_type(req.header("content-type"));
    if (!boundary) throw MultipartError(400, kInvalidBoundaryText);
    MultipartReader reader(req.body, *boundary);
    // The boundary is judged first, the body when the first field is asked
    // for; a body that did not arrive whole is never parsed.
    if (req.body_state == BodyState::TooLarge) {
        reader.state_ = State::Failed;
        reader.failure_status_ = 413;
        reader.failure_text_ = "Failed to buffer the request body: length limit exceeded";
    } else if (req.body_state == BodyState::Unreadable) {
        reader.state_ = State::Failed;
        reader.failure_status_ = 400;
        reader.failure_text_ = "Failed to buffer the request body: " + req.body_error;
    }
    return reader;
}

void MultipartReader::fail(int status, std::string_view text) {
    state_ = State::Failed;
    failure_status_ = status;
    failure_text_ = text;
    throw MultipartError(status, text);
}

std::optional<MultipartField> MultipartReader::next_field() {
    if (state_ == State::Failed) throw MultipartError(failure_status_, failure_text_);
    if (state_ == State::Done) return std::nullopt;

    if (state_ == State::Preamble) {
        // The first delimiter may open the body without a CRLF before it;
        // anything ahead of it is preamble and ignored.
        std::string_view dash_boundary = std::string_view(delimiter_).substr(2);
        std::optional<Delimiter> first;
        if (body_.starts_with(dash_boundary)) first = delimiter_line(body_, dash_boundary.size());
        if (!first) first = find_delimiter(body_, delimiter_, 0);
        if (!first) fail(400, kMultipartParseText);
        if (first->closing) {
            state_ = State::Done;
            return std::nullopt;
        }
        pos_ = first->next;
        state_ = State::Parts;
    }

    MultipartField field;
    std::string_view window = body_.substr(pos_, kMaxHeaderBlock);
    std::size_t line_start = 0;
    bool have_disposition = false;
    for (;;) {
        std::size_t eol = window.find("\r\n", line_start);
        if (eol == std::string_view::npos) fail(400, kMultipartParseText);  // truncated, or block too large
        std::string_view line = window.substr(line_start, eol - line_start);
        line_start = eol + 2;
        if (line.empty()) break;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) fail(400, kMultipartParseText);
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!is_tchar(c)) fail(400, kMultipartParseText);  // also refuses folded lines
        std::string_view value = trim_ows(line.substr(colon + 1));
        if (!valid_header_value(value)) fail(400, kMultipartParseText);
        if (iequals(name, "content-disposition")) {
            if (have_disposition || !parse_disposition(value, field)) fail(400, kMultipartParseText);
            have_disposition = true;
        } else if (iequals(name, "content-type")) {
            if (field.content_type) fail(400, kMultipartParseText);
            field.content_type = std::string(value);
        }
    }
    if (!have_disposition) fail(400, kMultipartParseText);

    std::size_t data_start = pos_ + line_start;
    // Searching from the blank line's own CRLF lets a part without data end
    // right after its headers ("...\r\n\r\n--boundary").
    auto end = find_delimiter(body_, delimiter_, data_start - 2);
    if (!end) fail(400, kMultipartParseText);  // no final boundary
    std::size_t data_end = end->at < data_start ? data_start : end->at;
    field.data = body_.substr(data_start, data_end - data_start);
    if (end->closing) {
        state_ = State::Done;
    } else {
        pos_ = end->next;
    }
    return field;
}

}  // namespace mervane::http
