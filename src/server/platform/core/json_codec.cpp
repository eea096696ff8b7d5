// Reading JSON bodies into records.
//
// The body is parsed once with Boost.JSON's SAX parser into a flat tape of
// nodes that keeps member order, repeated keys and the byte range of every
// token; the records are then read from the tape. The parser validates; the
// tape builder follows it with a cursor of its own over the same bytes, since
// the parser reports no positions.
//
// A syntax error does not throw at once: the tape ends with a `broken` node
// where reading stopped and every open container is marked truncated. The
// record reader walks the tape in document order and throws the syntax error
// only when it reaches that node, so a value that does not fit before the
// break is reported first, the same order a streaming reader would give.
#include "platform/core/json_codec.hpp"

#include "platform/core/decimal_magnitude.hpp"
#include "platform/core/unicode_nfc.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>  // the one translation unit that compiles Boost.JSON

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mervane::core::json_detail {

// Outside the anonymous namespace: Document, which the header declares, holds
// them, and a class with linkage may not hold a member of a type that has none.
enum class Kind : std::uint8_t { null, boolean, int64, uint64, floating, string, key, array, object, broken };

struct Node {
    Kind kind = Kind::null;
    bool truncated = false;   // container cut short by a syntax error
    bool flag = false;        // value of a boolean
    std::uint32_t begin = 0;  // first byte of the token or container
    std::uint32_t end = 0;    // one past its last byte
    std::uint32_t next = 0;   // index after this node's subtree
    std::uint32_t text = 0;   // string or key text in Document::arena
    std::uint32_t size = 0;
    union {
        double f64 = 0;
        std::int64_t i64;
        std::uint64_t u64;
    };
};

// A fault reported at the position just after `at` bytes of the body: the
// line and column of the last byte read, as a byte-counting reader gives them.
struct Fault {
    std::string message;
    std::size_t at = 0;
    // Inside a value (a bad literal, number or string, a missing value), as
    // opposed to between values (a comma, colon, key or closing bracket): the
    // first belongs to the value's path, the second to its container's.
    bool in_value = false;
};

struct Segment {
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;
};

namespace {

constexpr std::size_t kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_ws(std::string_view s, std::size_t i) {
    while (i < s.size() && is_ws(s[i])) ++i;
    return i;
}

}  // namespace

class Document {
public:
    std::string_view text;  // the body; empty when read from a generic value
    bool positions = true;  // false when read from a generic value: no path, no position
    std::vector<Node> tape;
    std::string arena;
    std::optional<Fault> fault;     // the syntax error at the broken node
    std::optional<Fault> trailing;  // what follows the top-level value
    std::vector<Segment> path;
    bool bound_figures = false;  // DecodeOptions::bound_figures

    std::string_view text_of(const Node& n) const { return std::string_view(arena).substr(n.text, n.size); }
};

namespace {

// ---- positions and refusal texts --------------------------------------------

// "<path>: " of the value being read, empty at the top level.
std::string path_prefix(const Document& d) {
    std::string out;
    if (!d.path.empty()) {
        const char* separator = "";
        for (const Segment& s : d.path) {
            if (s.is_index) {
                out += '[';
                out += std::to_string(s.index);
                out += ']';
            } else {
                out += separator;
                out += s.key;
            }
            separator = ".";
        }
        out += ": ";
    }
    return out;
}

std::string located(const Document& d, std::string description, std::size_t at) {
    if (!d.positions) return description;
    std::string out = path_prefix(d) + description;
    at = std::min(at, d.text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (d.text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(at - line_start);
    return out;
}

[[noreturn]] void throw_data(const Document& d, std::string description, std::size_t at) {
    throw JsonDataError(located(d, std::move(description), at));
}

[[noreturn]] void throw_syntax_at(const Document& d, std::string description, std::size_t at) {
    throw JsonSyntaxError(located(d, std::move(description), at));
}

// The break met where a key or the end of a container was due.
[[noreturn]] void throw_syntax(const Document& d) {
    if (d.fault) throw_syntax_at(d, d.fault->message, d.fault->at);
    throw_syntax_at(d, "EOF while parsing a value", d.text.size());  // unreachable: a broken node has a fault
}

// The break met where a value was due; the path already names that value.
[[noreturn]] void throw_broken_value(Document& d) {
    if (d.fault && !d.fault->in_value && !d.path.empty()) d.path.pop_back();
    throw_syntax(d);
}

class PathGuard {
public:
    PathGuard(Document& d, Segment s) : d_(d) { d_.path.push_back(s); }
    ~PathGuard() { d_.path.pop_back(); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    Document& d_;
};

Segment key_segment(std::string_view key) { return Segment{key, 0, false}; }
Segment index_segment(std::size_t i) { return Segment{{}, i, true}; }

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::uint32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char t = b(i + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    return len;
}

bool valid_utf8(std::string_view s) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Code points a debug rendering shows as escapes because they are invisible
// or combine with their neighbour.
bool invisible(std::uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
           cp == 0xFEFF;
}

// A string as it appears in refusal texts: quoted, with quotes, backslashes
// and invisible characters escaped, other characters as they are.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    std::uint32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i, cp);
        if (n == 0) {  // strings of a parsed body are valid UTF-8; keep the byte anyway
            out += s[i++];
            continue;
        }
        switch (cp) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (invisible(cp)) {
                    char buf[16];
                    auto end = std::to_chars(buf, buf + sizeof buf, cp, 16).ptr;
                    out += "\\u{";
                    out.append(buf, end);
                    out += '}';
                } else {
                    out.append(s.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string unexpected(const Document& d, const Node& n) {
    switch (n.kind) {
        case Kind::null: return "null";
        case Kind::boolean: return n.flag ? "boolean `true`" : "boolean `false`";
        case Kind::int64: return "integer `" + std::to_string(n.i64) + "`";
        case Kind::uint64: return "integer `" + std::to_string(n.u64) + "`";
        case Kind::floating: {
            std::string out = "floating point `";
            write_number(out, n.f64);
            return out + "`";
        }
        case Kind::string: return "string " + quoted(d.text_of(n));
        case Kind::array: return "sequence";
        case Kind::object: return "map";
        default: return "value";
    }
}

bool is_container(const Node& n) { return n.kind == Kind::array || n.kind == Kind::object; }

[[noreturn]] void invalid_type(const Document& d, const Node& n, std::string_view expected) {
    // A container is refused where it starts, before its contents are read.
    throw_data(d, "invalid type: " + unexpected(d, n) + ", expected " + std::string(expected),
               is_container(n) ? n.begin : n.end);
}

[[noreturn]] void invalid_value(const Document& d, const Node& n, std::string_view expected) {
    throw_data(d, "invalid value: " + unexpected(d, n) + ", expected " + std::string(expected), n.end);
}

const Node& checked(ValueRef v) {
    const Node& n = v.doc->tape[v.node];
    if (n.kind == Kind::broken) throw_broken_value(*v.doc);
    return n;
}

// The value that follows a key; a key is always followed by one, the broken
// node included.
std::uint32_t value_after_key(const Document& d, std::uint32_t key) {
    if (key + 1 >= d.tape.size()) throw_syntax(d);
    return key + 1;
}

// A value the record does not declare: nothing to read, but a syntax error
// inside it still refuses the body.
void skip(Document& d, std::uint32_t index) {
    const Node& n = d.tape[index];
    if (n.kind == Kind::broken) throw_broken_value(d);
    if (!n.truncated) return;
    std::uint32_t i = index + 1;
    if (n.kind == Kind::array) {
        for (std::size_t pos = 0; i < n.next; ++pos) {
            PathGuard g(d, index_segment(pos));
            skip(d, i);
            i = d.tape[i].next;
        }
    } else {
        while (i < n.next) {
            const Node& key = d.tape[i];
            if (key.kind == Kind::broken) throw_syntax(d);
            std::uint32_t value = value_after_key(d, i);
            PathGuard g(d, key_segment(d.text_of(key)));
            skip(d, value);
            i = d.tape[value].next;
        }
    }
    throw_syntax(d);  // a truncated container holds the break
}

// No stored text may hold a NUL: the database refuses it, and C strings
// further on would cut the text short at it. Every text a body carries is
// read by read_string or, in a body read as a generic value, here.
void refuse_nul(const Document& d, const Node& n, std::string_view expected) {
    if (d.text_of(n).find('\0') != std::string_view::npos) invalid_value(d, n, expected);
}

constexpr std::string_view kTextWithoutNul = "a string without NUL characters";

// `texts_checked`: the texts (and keys) of a whole body read as a generic
// value are held to refuse_nul; a generic member of a record is handed over
// as sent, to the reader that gives it its meaning (an import cell refuses a
// NUL as an error of its own row).
boost::json::value to_generic(Document& d, std::uint32_t index, bool texts_checked) {
    const Node& n = checked(ValueRef{&d, index});
    switch (n.kind) {
        case Kind::null: return nullptr;
        case Kind::boolean: return n.flag;
        case Kind::int64: return n.i64;
        case Kind::uint64: return n.u64;
        case Kind::floating: return n.f64;
        case Kind::string: {
            if (texts_checked) refuse_nul(d, n, kTextWithoutNul);
            const std::string t = to_nfc(d.text_of(n));
            return boost::json::string(t.data(), t.size());
        }
        case Kind::array: {
            boost::json::array out;
            std::uint32_t i = index + 1;
            for (std::size_t pos = 0; i < n.next; ++pos) {
                PathGuard g(d, index_segment(pos));
                out.push_back(to_generic(d, i, texts_checked));
                i = d.tape[i].next;
            }
            return out;
        }
        case Kind::object: {
            boost::json::object out;
            std::uint32_t i = index + 1;
            while (i < n.next) {
                const Node& key = d.tape[i];
                if (key.kind == Kind::broken) throw_syntax(d);
                std::uint32_t value = value_after_key(d, i);
                std::string_view k = d.text_of(key);
                PathGuard g(d, key_segment(k));
                if (texts_checked) refuse_nul(d, key, "a key without NUL characters");
                // A generic value holds one entry per key: the last one given.
                out.insert_or_assign(boost::json::string_view(k.data(), k.size()), to_generic(d, value, texts_checked));
                i = d.tape[value].next;
            }
            return out;
        }
        default: throw_syntax(d);
    }
}

// ---- building the tape ------------------------------------------------------

class TapeBuilder {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    struct Open {
        std::uint32_t node;
        std::uint32_t count;  // members or elements begun so far
        bool awaiting_value;  // an object whose last key has no value yet
    };

    explicit TapeBuilder(Document& d) : d_(d), s_(d.text) {}

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }

    bool on_object_begin(boost::json::error_code&) { return begin_container(Kind::object); }
    bool on_object_end(std::size_t, boost::json::error_code&) { return end_container(); }
    bool on_array_begin(boost::json::error_code&) { return begin_container(Kind::array); }
    bool on_array_end(std::size_t, boost::json::error_code&) { return end_container(); }

    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return text_part(s); }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        text_part(s);
        return text_done(Kind::key);
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return text_part(s); }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        text_part(s);
        return text_done(Kind::string);
    }

    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code& ec) {
        auto [b, e] = number_token();
        if (refuse_leading_zero(e, ec)) return false;
        Node n;
        if (i == 0 && b < e && s_[b] == '-') {
            // "-0" is a negative zero, not an integer.
            n.kind = Kind::floating;
            n.f64 = -0.0;
        } else {
            n.kind = Kind::int64;
            n.i64 = i;
        }
        return push_scalar(n, b, e);
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code& ec) {
        auto [b, e] = number_token();
        if (refuse_leading_zero(e, ec)) return false;
        Node n;
        n.kind = Kind::uint64;
        n.u64 = u;
        return push_scalar(n, b, e);
    }
    bool on_double(double value, boost::json::string_view, boost::json::error_code& ec) {
        auto [b, e] = number_token();
        if (refuse_leading_zero(e, ec)) return false;
        // Boost's fast path may be off in the last bit for long mantissas; money
        // values must read back exactly as sent.
        double exact;
        auto r = std::from_chars(s_.data() + b, s_.data() + e, exact);
        if (r.ec == std::errc() && r.ptr == s_.data() + e) value = exact;
        if (!std::isfinite(value)) {
            // Out of range: leave the cursor before the number so the diagnosis finds it.
            ec = boost::json::error::exception;
            return false;
        }
        Node n;
        n.kind = Kind::floating;
        n.f64 = value;
        return push_scalar(n, b, e);
    }
    bool on_bool(bool b, boost::json::error_code&) {
        Node n;
        n.kind = Kind::boolean;
        n.flag = b;
        std::size_t start = next_token();
        return push_scalar(n, start, std::min(start + (b ? 4 : 5), s_.size()));
    }
    bool on_null(boost::json::error_code&) {
        std::size_t start = next_token();
        return push_scalar(Node{}, start, std::min(start + 4, s_.size()));
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

    std::size_t cursor() const { return cursor_; }
    const std::vector<Open>& open() const { return open_; }

private:
    // Between two tokens of valid JSON there is only white space and one ',' or ':'.
    std::size_t next_token() const {
        std::size_t i = cursor_;
        while (i < s_.size() && (is_ws(s_[i]) || s_[i] == ',' || s_[i] == ':')) ++i;
        return i;
    }

    // The number as the grammar reads it: "01" is the number 0 and a stray 1.
    std::pair<std::size_t, std::size_t> number_token() const {
        std::size_t b = next_token();
        std::size_t e = b;
        auto digits = [&] {
            while (e < s_.size() && is_digit(s_[e])) ++e;
        };
        if (e < s_.size() && s_[e] == '-') ++e;
        if (e < s_.size() && s_[e] == '0') {
            ++e;
        } else {
            digits();
        }
        if (e < s_.size() && s_[e] == '.') {
            ++e;
            digits();
        }
        if (e < s_.size() && (s_[e] == 'e' || s_[e] == 'E')) {
            ++e;
            if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) ++e;
            digits();
        }
        return {b, e};
    }

    // A leading zero followed by a digit: refused as a bad number, where the
    // parser would take it for a number and a missing comma.
    bool refuse_leading_zero(std::size_t e, boost::json::error_code& ec) const {
        if (e < s_.size() && is_digit(s_[e])) {
            ec = boost::json::error::syntax;
            return true;
        }
        return false;
    }

    std::size_t string_end(std::size_t i) const {
        for (++i; i < s_.size(); ++i) {
            if (s_[i] == '\\') {
                ++i;
            } else if (s_[i] == '"') {
                return i + 1;
            }
        }
        return s_.size();
    }

    void attach() {
        if (open_.empty()) return;
        Open& top = open_.back();
        ++top.count;
        top.awaiting_value = false;
    }

    bool push_scalar(Node n, std::size_t b, std::size_t e) {
        n.begin = static_cast<std::uint32_t>(b);
        n.end = static_cast<std::uint32_t>(e);
        n.next = static_cast<std::uint32_t>(d_.tape.size() + 1);
        d_.tape.push_back(n);
        cursor_ = e;
        attach();
        return true;
    }

    bool begin_container(Kind kind) {
        std::size_t b = next_token();
        Node n;
        n.kind = kind;
        n.begin = static_cast<std::uint32_t>(b);
        attach();
        open_.push_back(Open{static_cast<std::uint32_t>(d_.tape.size()), 0, false});
        d_.tape.push_back(n);
        cursor_ = b + 1;
        return true;
    }

    bool end_container() {
        std::size_t b = next_token();
        Node& n = d_.tape[open_.back().node];
        n.end = static_cast<std::uint32_t>(b + 1);
        n.next = static_cast<std::uint32_t>(d_.tape.size());
        open_.pop_back();
        cursor_ = b + 1;
        return true;
    }

    bool text_part(boost::json::string_view s) {
        if (!in_text_) {
            in_text_ = true;
            text_start_ = d_.arena.size();
        }
        d_.arena.append(s.data(), s.size());
        return true;
    }

    bool text_done(Kind kind) {
        in_text_ = false;
        std::size_t b = next_token();
        std::size_t e = string_end(b);
        Node n;
        n.kind = kind;
        n.text = static_cast<std::uint32_t>(text_start_);
        n.size = static_cast<std::uint32_t>(d_.arena.size() - text_start_);
        if (kind == Kind::string) return push_scalar(n, b, e);
        n.begin = static_cast<std::uint32_t>(b);
        n.end = static_cast<std::uint32_t>(e);
        n.next = static_cast<std::uint32_t>(d_.tape.size() + 1);
        d_.tape.push_back(n);
        cursor_ = e;
        if (!open_.empty()) open_.back().awaiting_value = true;
        return true;
    }

    Document& d_;
    std::string_view s_;
    std::size_t cursor_ = 0;
    std::vector<Open> open_;
    bool in_text_ = false;
    std::size_t text_start_ = 0;
};

// ---- describing a syntax error ------------------------------------------------
//
// The parser says only that something is wrong. Everything up to the builder's
// cursor is valid, so the fault lies in what follows: this scanner resumes
// there, in the state the builder was in, and reads on until it finds it.

class Diagnosis {
public:
    enum class State { value, arr_first, arr_comma, arr_next, obj_first, obj_key, obj_colon, obj_next, done };

    Diagnosis(std::string_view s, std::size_t at, std::vector<char> stack) : s_(s), i_(at), stack_(std::move(stack)) {}

    std::optional<Fault> run(State st) {
        for (;;) {
            i_ = skip_ws(s_, i_);
            bool eof = i_ >= s_.size();
            char c = eof ? '\0' : s_[i_];
            switch (st) {
                case State::value: {
                    if (eof) return in_value(at_end("EOF while parsing a value"));
                    if (auto f = value()) return in_value(*f);
                    if (opened_) {
                        st = opened_ == '[' ? State::arr_first : State::obj_first;
                        opened_ = 0;
                    } else {
                        st = after_value();
                    }
                    break;
                }
                case State::arr_first:
                    if (eof) return at_end("EOF while parsing a list");
                    if (c == ']') {
                        close();
                        st = after_value();
                    } else {
                        st = State::value;
                    }
                    break;
                case State::arr_comma:
                    if (eof) return at_end("EOF while parsing a value");
                    if (c == ']') return peek("trailing comma");
                    st = State::value;
                    break;
                case State::arr_next:
                    if (eof) return at_end("EOF while parsing a list");
                    if (c == ']') {
                        close();
                        st = after_value();
                    } else if (c == ',') {
                        ++i_;
                        st = State::arr_comma;
                    } else {
                        return peek("expected `,` or `]`");
                    }
                    break;
                case State::obj_first:
                case State::obj_key:
                    if (eof)
                        return at_end(st == State::obj_first ? "EOF while parsing an object"
                                                             : "EOF while parsing a value");
                    if (c == '}') {
                        if (st == State::obj_key) return peek("trailing comma");
                        close();
                        st = after_value();
                    } else if (c == '"') {
                        if (auto f = string()) return f;
                        st = State::obj_colon;
                    } else {
                        return peek("key must be a string");
                    }
                    break;
                case State::obj_colon:
                    if (eof) return at_end("EOF while parsing an object");
                    if (c != ':') return peek("expected `:`");
                    ++i_;
                    st = State::value;
                    break;
                case State::obj_next:
                    if (eof) return at_end("EOF while parsing an object");
                    if (c == '}') {
                        close();
                        st = after_value();
                    } else if (c == ',') {
                        ++i_;
                        st = State::obj_key;
                    } else {
                        return peek("expected `,` or `}`");
                    }
                    break;
                case State::done:
                    if (eof) return std::nullopt;
                    return peek("trailing characters");
            }
        }
    }

private:
    static Fault in_value(Fault f) {
        f.in_value = true;
        return f;
    }

    // Reported at the byte looked at (not yet taken).
    Fault peek(std::string m) const { return Fault{std::move(m), std::min(i_ + 1, s_.size())}; }
    // Reported after the last byte taken.
    Fault here(std::string m) const { return Fault{std::move(m), i_}; }
    Fault at_end(std::string m) const { return Fault{std::move(m), s_.size()}; }

    State after_value() const {
        if (stack_.empty()) return State::done;
        return stack_.back() == '[' ? State::arr_next : State::obj_next;
    }

    void close() {
        ++i_;
        if (!stack_.empty()) stack_.pop_back();
    }

    std::optional<Fault> value() {
        char c = s_[i_];
        switch (c) {
            case 'n': return literal("null");
            case 't': return literal("true");
            case 'f': return literal("false");
            case '"': return string();
            case '[':
            case '{':
                if (stack_.size() >= kMaxDepth) return peek("recursion limit exceeded");
                stack_.push_back(c);
                opened_ = c;
                ++i_;
                return std::nullopt;
            case '-': ++i_; return number(i_ - 1);
            default:
                if (is_digit(c)) return number(i_);
                return peek("expected value");
        }
    }

    std::optional<Fault> literal(std::string_view word) {
        ++i_;
        for (std::size_t k = 1; k < word.size(); ++k) {
            if (i_ >= s_.size()) return at_end("EOF while parsing a value");
            if (s_[i_++] != word[k]) return here("expected ident");
        }
        return std::nullopt;
    }

    std::optional<Fault> number(std::size_t start) {
        if (i_ >= s_.size()) return at_end("EOF while parsing a value");
        char c = s_[i_++];
        if (c == '0') {
            if (i_ < s_.size() && is_digit(s_[i_])) return peek("invalid number");
        } else if (is_digit(c)) {
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        } else {
            return here("invalid number");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            std::size_t digits = i_;
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
            if (i_ == digits) return i_ >= s_.size() ? at_end("EOF while parsing a value") : peek("invalid number");
        }
        bool huge_exponent = false;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size()) return at_end("EOF while parsing a value");
            if (!is_digit(s_[i_++])) return here("invalid number");
            std::size_t first = i_ - 1;
            while (first < i_ && s_[first] == '0') ++first;
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
            huge_exponent = i_ - first > 9;
        }
        double v;
        auto r = std::from_chars(s_.data() + start, s_.data() + i_, v);
        if (huge_exponent || (r.ec == std::errc::result_out_of_range && decimal_at_least_one(unsigned_text(start))) ||
            (r.ec == std::errc() && !std::isfinite(v)))
            return here("number out of range");
        return std::nullopt;
    }

    std::string_view unsigned_text(std::size_t start) const {
        if (s_[start] == '-') ++start;
        return s_.substr(start, i_ - start);
    }

    std::optional<Fault> string() {
        std::size_t start = ++i_;
        for (;;) {
            if (i_ >= s_.size()) return at_end("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                if (!valid_utf8(s_.substr(start, i_ - 1 - start))) return here("invalid unicode code point");
                return std::nullopt;
            }
            if (c == '\\') {
                ++i_;
                if (auto f = escape()) return f;
            } else if (c < 0x20) {
                ++i_;
                return here("control character (\\u0000-\\u001F) found while parsing a string");
            } else {
                ++i_;
            }
        }
    }

    std::optional<Fault> escape() {
        if (i_ >= s_.size()) return at_end("EOF while parsing a string");
        switch (s_[i_++]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': return std::nullopt;
            case 'u': {
                unsigned n1 = 0;
                if (auto f = hex4(n1)) return f;
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return here("lone leading surrogate in hex escape");
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    for (char want : {'\\', 'u'}) {
                        if (i_ >= s_.size()) return at_end("EOF while parsing a string");
                        if (s_[i_++] != want) return here("unexpected end of hex escape");
                    }
                    unsigned n2 = 0;
                    if (auto f = hex4(n2)) return f;
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return here("lone leading surrogate in hex escape");
                }
                return std::nullopt;
            }
            default: return here("invalid escape");
        }
    }

    std::optional<Fault> hex4(unsigned& n) {
        if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            return at_end("EOF while parsing a string");
        }
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            unsigned v;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v = c - 'A' + 10;
            } else {
                return here("invalid escape");
            }
            n = n * 16 + v;
        }
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t i_;
    std::vector<char> stack_;
    char opened_ = 0;
};

Fault diagnose(const Document& d, const TapeBuilder& b, const boost::json::error_code& ec) {
    std::vector<char> stack;
    for (const TapeBuilder::Open& o : b.open()) stack.push_back(d.tape[o.node].kind == Kind::array ? '[' : '{');
    using State = Diagnosis::State;
    State st = State::value;
    if (!b.open().empty()) {
        const TapeBuilder::Open& top = b.open().back();
        if (d.tape[top.node].kind == Kind::array) {
            st = top.count == 0 ? State::arr_first : State::arr_next;
        } else {
            st = top.awaiting_value ? State::obj_colon : top.count == 0 ? State::obj_first : State::obj_next;
        }
    } else if (!d.tape.empty()) {
        st = State::done;
    }
    Diagnosis scan(d.text, b.cursor(), std::move(stack));
    if (auto f = scan.run(st)) return *f;
    // The parser refused something this scanner accepts (a limit of its own);
    // say what it said, where it stopped.
    return Fault{ec.message(), std::min(skip_ws(d.text, b.cursor()) + 1, d.text.size())};
}

// ---- a generic value as a document --------------------------------------------

void append_generic(Document& d, const boost::json::value& v) {
    std::uint32_t index = static_cast<std::uint32_t>(d.tape.size());
    d.tape.emplace_back();
    auto text = [&](Node& n, boost::json::string_view s) {
        n.text = static_cast<std::uint32_t>(d.arena.size());
        n.size = static_cast<std::uint32_t>(s.size());
        d.arena.append(s.data(), s.size());
    };
    Node n;
    switch (v.kind()) {
        case boost::json::kind::null: break;
        case boost::json::kind::bool_:
            n.kind = Kind::boolean;
            n.flag = v.get_bool();
            break;
        case boost::json::kind::int64:
            n.kind = Kind::int64;
            n.i64 = v.get_int64();
            break;
        case boost::json::kind::uint64:
            n.kind = Kind::uint64;
            n.u64 = v.get_uint64();
            break;
        case boost::json::kind::double_:
            n.kind = Kind::floating;
            n.f64 = v.get_double();
            break;
        case boost::json::kind::string:
            n.kind = Kind::string;
            text(n, v.get_string());
            break;
        case boost::json::kind::array:
            n.kind = Kind::array;
            for (const boost::json::value& e : v.get_array()) append_generic(d, e);
            break;
        case boost::json::kind::object: {
            n.kind = Kind::object;
            // A generic value is read in ascending key order, as if its members had been sorted.
            std::vector<const boost::json::key_value_pair*> members;
            for (const auto& kv : v.get_object()) members.push_back(&kv);
            std::sort(members.begin(), members.end(), [](auto* a, auto* b) {
                return std::string_view(a->key().data(), a->key().size()) <
                       std::string_view(b->key().data(), b->key().size());
            });
            for (const auto* kv : members) {
                Node key;
                key.kind = Kind::key;
                text(key, kv->key());
                key.next = static_cast<std::uint32_t>(d.tape.size() + 1);
                d.tape.push_back(key);
                append_generic(d, kv->value());
            }
            break;
        }
    }
    n.next = static_cast<std::uint32_t>(d.tape.size());
    d.tape[index] = n;
}

}  // namespace

// ---- documents ----------------------------------------------------------------

ParsedDocument::ParsedDocument(std::unique_ptr<Document> doc) : doc_(std::move(doc)) {}
ParsedDocument::ParsedDocument(ParsedDocument&&) noexcept = default;
ParsedDocument::~ParsedDocument() = default;

ValueRef ParsedDocument::root() const { return ValueRef{doc_.get(), 0}; }

void ParsedDocument::bound_figures() const { doc_->bound_figures = true; }

void ParsedDocument::finish() const {
    doc_->path.clear();
    if (doc_->fault) throw_syntax(*doc_);  // every successful read passes the break; kept as a guard
    if (doc_->trailing) throw_syntax_at(*doc_, doc_->trailing->message, doc_->trailing->at);
}

ParsedDocument parse_body(std::string_view body) {
    auto doc = std::make_unique<Document>();
    doc->text = body;
    if (body.size() >= std::numeric_limits<std::uint32_t>::max()) {
        // Far beyond any request-body limit; positions are kept in 32 bits.
        doc->fault = Fault{"length limit exceeded", 0};
        throw_syntax(*doc);
    }
    // About one node per eight bytes for typical bodies; growing a vector of
    // millions of nodes by doubling costs more than the parse itself.
    doc->tape.reserve(body.size() / 8 + 4);
    doc->arena.reserve(body.size() / 2);
    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    boost::json::basic_parser<TapeBuilder> parser(options, *doc);
    boost::json::error_code ec;
    std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (ec) {
        const TapeBuilder& b = parser.handler();
        Fault fault = diagnose(*doc, b, ec);
        Node broken;
        broken.kind = Kind::broken;
        // Where a next element would start: past white space and one separator.
        std::size_t start = skip_ws(body, b.cursor());
        if (start < body.size() && (body[start] == ',' || body[start] == ':')) start = skip_ws(body, start + 1);
        broken.begin = broken.end = static_cast<std::uint32_t>(start);
        broken.next = static_cast<std::uint32_t>(doc->tape.size() + 1);
        doc->tape.push_back(broken);
        for (const TapeBuilder::Open& o : b.open()) {
            Node& n = doc->tape[o.node];
            n.truncated = true;
            n.end = static_cast<std::uint32_t>(body.size());
            n.next = static_cast<std::uint32_t>(doc->tape.size());
        }
        doc->fault = std::move(fault);
    } else {
        std::size_t rest = skip_ws(body, used);
        if (rest < body.size()) doc->trailing = Fault{"trailing characters", rest + 1};
    }
    return ParsedDocument(std::move(doc));
}

ParsedDocument from_value(const boost::json::value& value) {
    auto doc = std::make_unique<Document>();
    doc->positions = false;
    append_generic(*doc, value);
    return ParsedDocument(std::move(doc));
}

// ---- reading values ------------------------------------------------------------

void read_string(ValueRef v, std::string& out, TextKind kind) {
    const Node& n = checked(v);
    if (n.kind != Kind::string) invalid_type(*v.doc, n, "a string");
    refuse_nul(*v.doc, n, kTextWithoutNul);
    if (kind == TextKind::secret) {
        out.assign(v.doc->text_of(n));
        return;
    }
    // The bound counts the characters of the composed form: the one stored.
    out = to_nfc(v.doc->text_of(n));
    if (v.doc->bound_figures && text_bound(kind) != 0 && utf8_chars(out) > text_bound(kind)) {
        std::string path = path_prefix(*v.doc);
        if (path.ends_with(": ")) path.resize(path.size() - 2);
        throw JsonTextBoundError(std::string(text_bound_refusal(kind)) + (path.empty() ? "" : ": " + path));
    }
}

bool read_bool(ValueRef v) {
    const Node& n = checked(v);
    if (n.kind != Kind::boolean) invalid_type(*v.doc, n, "a boolean");
    return n.flag;
}

std::int64_t read_signed(ValueRef v, std::int64_t min, std::int64_t max, std::string_view type_name) {
    const Node& n = checked(v);
    switch (n.kind) {
        case Kind::int64:
            if (n.i64 < min || n.i64 > max) invalid_value(*v.doc, n, type_name);
            return n.i64;
        case Kind::uint64:
            if (n.u64 > static_cast<std::uint64_t>(max)) invalid_value(*v.doc, n, type_name);
            return static_cast<std::int64_t>(n.u64);
        default: invalid_type(*v.doc, n, type_name);
    }
}

std::uint64_t read_unsigned(ValueRef v, std::uint64_t max, std::string_view type_name) {
    const Node& n = checked(v);
    switch (n.kind) {
        case Kind::int64:
            if (n.i64 < 0 || static_cast<std::uint64_t>(n.i64) > max) invalid_value(*v.doc, n, type_name);
            return static_cast<std::uint64_t>(n.i64);
        case Kind::uint64:
            if (n.u64 > max) invalid_value(*v.doc, n, type_name);
            return n.u64;
        default: invalid_type(*v.doc, n, type_name);
    }
}

double read_double(ValueRef v, std::string_view type_name, AmountKind kind) {
    const Node& n = checked(v);
    double out;
    switch (n.kind) {
        case Kind::int64: out = static_cast<double>(n.i64); break;
        case Kind::uint64: out = static_cast<double>(n.u64); break;
        case Kind::floating: out = n.f64; break;
        default: invalid_type(*v.doc, n, type_name);
    }
    if (type_name == "f32" && std::isfinite(out) && std::fabs(out) > std::numeric_limits<float>::max()) {
        // Narrowing an out-of-range double is undefined; it becomes an infinity.
        out = std::copysign(std::numeric_limits<double>::infinity(), out);
    }
    if (v.doc->bound_figures && !within_amount_bound(out, kind)) {
        // The member's name is the point of this refusal, so it is kept even
        // for a generic value, whose other refusals name no path.
        const Document& d = *v.doc;
        std::string description =
            "invalid value: " + unexpected(d, n) + ", expected " +
            (kind == AmountKind::quantity ? "a quantity within ±10^12" : "a money amount within ±10^15");
        throw JsonBoundError(d.positions ? located(d, std::move(description), n.end) : path_prefix(d) + description);
    }
    return out;
}

// The root is a whole body read as a generic value (its route reads the
// members itself); anything below it is a generic member of a record.
void read_generic(ValueRef v, boost::json::value& out) { out = to_generic(*v.doc, v.node, v.node == 0); }

bool is_null(ValueRef v) { return checked(v).kind == Kind::null; }

void read_sequence(ValueRef v, FunctionRef<void(ValueRef)> element) {
    Document& d = *v.doc;
    const Node& n = checked(v);
    if (n.kind != Kind::array) invalid_type(d, n, "a sequence");
    std::uint32_t i = v.node + 1;
    for (std::size_t pos = 0; i < n.next; ++pos) {
        {
            PathGuard g(d, index_segment(pos));
            element(ValueRef{&d, i});
        }
        i = d.tape[i].next;
    }
}

void read_map(ValueRef v, FunctionRef<void(std::string_view, ValueRef)> entry) {
    Document& d = *v.doc;
    const Node& n = checked(v);
    if (n.kind != Kind::object) invalid_type(d, n, "a map");
    std::uint32_t i = v.node + 1;
    while (i < n.next) {
        const Node& key = d.tape[i];
        if (key.kind == Kind::broken) throw_syntax(d);
        std::uint32_t value = value_after_key(d, i);
        std::string_view k = d.text_of(key);
        {
            PathGuard g(d, key_segment(k));
            entry(k, ValueRef{&d, value});
        }
        i = d.tape[value].next;
    }
}

void read_record(ValueRef v, std::string_view record_name, std::span<const MemberInfo> members,
                 FunctionRef<void(std::size_t, ValueRef)> member) {
    Document& d = *v.doc;
    const Node& n = checked(v);
    if (n.kind == Kind::object) {
        std::vector<char> seen(members.size(), 0);
        std::uint32_t i = v.node + 1;
        while (i < n.next) {
            const Node& key = d.tape[i];
            if (key.kind == Kind::broken) throw_syntax(d);
            std::uint32_t value = value_after_key(d, i);
            std::string_view k = d.text_of(key);
            auto found = std::find_if(members.begin(), members.end(), [&](const MemberInfo& m) {
                return m.name == k || (!m.alias.empty() && m.alias == k);
            });
            if (found == members.end()) {
                PathGuard g(d, key_segment(k));
                skip(d, value);
            } else {
                std::size_t index = static_cast<std::size_t>(found - members.begin());
                // Refused by the record, at its own path, as soon as the key is read.
                if (seen[index]) throw_data(d, "duplicate field `" + std::string(k) + "`", skip_ws(d.text, key.end));
                seen[index] = 1;
                PathGuard g(d, key_segment(k));
                member(index, ValueRef{&d, value});
            }
            i = d.tape[value].next;
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (members[m].required && !seen[m])
                throw_data(d, "missing field `" + std::string(members[m].name) + "`", n.end);
        }
        return;
    }
    if (n.kind == Kind::array) {
        std::uint32_t i = v.node + 1;
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (i >= n.next && members[m].may_end_array) break;
            if (i >= n.next) {
                // A truncated array ends with the break, so this one is complete and short.
                throw_data(d,
                           "invalid length " + std::to_string(m) + ", expected struct " + std::string(record_name) +
                               " with " + std::to_string(members.size()) +
                               (members.size() == 1 ? " element" : " elements"),
                           n.end);
            }
            {
                PathGuard g(d, index_segment(m));
                member(m, ValueRef{&d, i});
            }
            i = d.tape[i].next;
        }
        if (i < n.next) {
            if (!d.positions) {
                std::size_t total = members.size();
                for (; i < n.next; i = d.tape[i].next) ++total;
                throw_data(d, "invalid length " + std::to_string(total) + ", expected fewer elements in array", 0);
            }
            // One value too many: refused as text after the record's last member.
            const Node& extra = d.tape[i];
            if (extra.kind == Kind::broken && d.fault &&
                (d.fault->message == "EOF while parsing a list" || d.fault->message == "trailing comma"))
                throw_syntax(d);
            throw_syntax_at(d, "trailing characters", std::min<std::size_t>(extra.begin + 1, d.text.size()));
        }
        return;
    }
    invalid_type(d, n, "struct " + std::string(record_name));
}

}  // namespace mervane::core::json_detail
