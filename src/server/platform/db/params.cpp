/*
 * Turns statement parameters into the text and type oids that go to the server beside the SQL.
 * ParamList::add in the header picks an add_ method by C++ type, and each of these appends one
 * entry to values_ and one to types_, so the two vectors stay parallel and position i describes
 * parameter $i+1. Arrays are first written as PostgreSQL array literals and then bound like other
 * text.
 */
#include "platform/db/params.hpp"

#include <charconv>
#include <cmath>

#include "platform/db/error.hpp"

namespace mervane::db {
namespace {

// Type oids of the built-in types we bind (pg_type.dat; stable across releases).
constexpr unsigned kBoolOid = 16;
// add_null_of in the header repeats 16, 23, 20 and 701 as plain numbers, so both places must
// agree.
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kInt4Oid = 23;
constexpr unsigned kFloat8Oid = 701;
constexpr unsigned kTextArrayOid = 1009;
constexpr unsigned kInt8ArrayOid = 1016;
constexpr unsigned kFloat8ArrayOid = 1022;

// The longest int64 text, -9223372036854775808, has 20 characters and fits the buffer. to_chars
// writes no terminator, so the string is built up to r.ptr.
template <class I> std::string integer_text(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Text travels NUL-terminated in the protocol: a NUL inside would silently cut
// the value short, so it is refused the way the server refuses it in UTF8.
void check_no_nul(std::string_view v, std::size_t index) {
    // The index counts from 0 while the message counts like SQL: index 1 is reported as $2.
    if (v.find('\0') != std::string_view::npos)
        throw Error("invalid byte sequence for encoding \"UTF8\": 0x00 (parameter $" + std::to_string(index + 1) + ")",
                    "22021");
}

}  // namespace

std::string double_text(double v) {
    // to_chars would write nan and inf, so these values get PostgreSQL's spellings first.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
    return std::string(buf, r.ptr);
}

std::string text_array_literal(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        // Always quoted: an unquoted NULL, blank or brace-holding element means something else.
        out += '"';
        // Going byte by byte is enough for UTF-8, whose multibyte characters contain no quote or
        // backslash byte. The text a"b becomes "a\"b".
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

std::string double_array_literal(const std::vector<double>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        // Elements need no quotes: double_text yields no comma, brace, blank or NULL.
        out += double_text(items[i]);
    }
    out += '}';
    return out;
}

std::string int64_array_literal(const std::vector<std::int64_t>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += integer_text(items[i]);
    }
    out += '}';
    return out;
}

void ParamList::add_null() {
    values_.emplace_back(std::nullopt);
    types_.push_back(0);
}

void ParamList::add_typed_null(unsigned oid) {
    values_.emplace_back(std::nullopt);
    types_.push_back(oid);
}

void ParamList::add_text(std::string_view v) {
    // Runs before either vector changes, so refused text leaves the list as it was; values_.size()
    // is the index this value would get.
    check_no_nul(v, values_.size());
    values_.emplace_back(std::string(v));
    types_.push_back(0);
}

void ParamList::add_bool(bool v) {
    values_.emplace_back(v ? "t" : "f");
    types_.push_back(kBoolOid);
}

void ParamList::add_int32(std::int32_t v) {
    values_.emplace_back(integer_text(v));
    types_.push_back(kInt4Oid);
}

// Unsigned values of up to 32 bits come here too, since 4294967295 would not fit an int4.
void ParamList::add_int64(std::int64_t v) {
    values_.emplace_back(integer_text(v));
    types_.push_back(kInt8Oid);
}

void ParamList::add_double(double v) {
    values_.emplace_back(double_text(v));
    types_.push_back(kFloat8Oid);
}

void ParamList::add_text_array(const std::vector<std::string>& v) {
    // An array is one parameter, so a NUL in whichever element is reported under the number of the
    // whole array.
    for (auto& item : v) check_no_nul(item, values_.size());
    values_.emplace_back(text_array_literal(v));
    types_.push_back(kTextArrayOid);
}

void ParamList::add_double_array(const std::vector<double>& v) {
    values_.emplace_back(double_array_literal(v));
    types_.push_back(kFloat8ArrayOid);
}

void ParamList::add_int64_array(const std::vector<std::int64_t>& v) {
    values_.emplace_back(int64_array_literal(v));
    types_.push_back(kInt8ArrayOid);
}

}  // namespace mervane::db
