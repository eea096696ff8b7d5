// Random and mutated bodies and query strings: the decoders either succeed or
// refuse with one of their three error types, and never crash (this binary
// also runs under the address and undefined-behaviour sanitizers).
#include "platform/core/json_codec.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace mervane::core::codec_fuzz {

// Serves both as the element of Request::lines and, in check_body, as the element of a top-level
// array. The 8-bit pct makes 255 the largest accepted number, so the generator's 255 and 256 fall
// on either side of its range.
struct Line {
    std::string product_id;
    double qty = 0;
    std::optional<double> unit_price;
    std::optional<std::string> note;
    std::optional<std::uint8_t> pct;
};
MERVANE_RECORD(Line, (product_id, qty, unit_price, note, pct))

struct Request {
    std::string code;
    std::vector<Line> lines;
    std::optional<bool> confirm;
    std::int64_t date = 0;
    // Takes any JSON at this place, so a body with a random nested value here can still decode as
    // a Request and go through the encode and decode round trip.
    std::optional<boost::json::value> extra;
    std::map<std::string, std::int32_t> tags;
};
MERVANE_RECORD(Request, (code, lines, confirm, date, extra, tags))

struct Query {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<bool> all;
    std::optional<double> rate;
    std::optional<std::uint32_t> count;
    // The one member that is not optional. A query that names no tax_code is refused with the
    // "missing field" reason, unless an earlier pair is refused first.
    std::string tax_code;
};
MERVANE_RECORD(Query, (page, limit, search, all, rate, count, tax_code))

class Generator {
public:
    // The seed fixes the whole sequence of draws, so a failing body comes up again when the same
    // binary is run again.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // Gives a number from 0 to n - 1. n must be at least 1: for 0 the upper limit would wrap round
    // to the largest size_t and the result could index far outside a table.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    // True for draws 0 to percent - 1 out of 100, so chance(3) holds for 0, 1 and 2.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    // The array length is deduced, so a table can grow or shrink without a count to keep in step.
    // The result refers into the table, which is why the tables are static.
    template <class T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

    // Builds one JSON text by recursion. Each nested call passes depth - 1 and depth 0 gives a
    // scalar, so the recursion ends; above that, 45 in 100 calls stop early at a scalar.
    std::string json(int depth) {
        // The whole numbers lie on both sides of the integer limits, for example
        // 9223372036854775807 fits a signed 64-bit member and the next one does not. 1e400 is
        // valid JSON grammar but too large for a double, while 1e-400 is too small and comes out
        // as zero.
        static const char* const scalars[] = {"0",
                                              "-0",
                                              "1",
                                              "-1",
                                              "7",
                                              "255",
                                              "256",
                                              "300",
                                              "-129",
                                              "2147483648",
                                              "9223372036854775807",
                                              "9223372036854775808",
                                              "-9223372036854775808",
                                              "-9223372036854775809",
                                              "18446744073709551615",
                                              "18446744073709551616",
                                              "1.5",
                                              "-2.25",
                                              "0.1",
                                              "1e3",
                                              "1E-3",
                                              "2.5e+10",
                                              "1e400",
                                              "-1e400",
                                              "1e-400",
                                              "123456789012345678901234567890",
                                              "0.30000000000000004",
                                              "true",
                                              "false",
                                              "null",
                                              "\"\"",
                                              "\"x\"",
                                              "\"ghi ch\xc3\xba\"",
                                              "\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\ud83d\\ude00\"",
                                              "\"2\"",
                                              "\"true\""};
        if (depth <= 0 || chance(45)) return pick(scalars);
        // Between 120 and 139 brackets on each side, drawn separately, so the depth falls on both
        // sides of the limit of 128 and the two sides mostly do not match. With 125 opening and
        // 130 closing ones, five are left over as trailing text.
        if (chance(3)) return std::string(120 + below(20), '[') + "1" + std::string(120 + below(20), ']');
        if (chance(50)) {
            std::string out = "[";
            std::size_t n = below(5);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ',';
                out += json(depth - 1);
            }
            return out + "]";
        }
        // Names are drawn with replacement, so one object can hold the same member twice; "code"
        // stands here two times to make that likelier. "x" is a name that neither record declares.
        static const char* const keys[] = {"code", "lines",      "confirm", "date", "extra", "tags", "product_id",
                                           "qty",  "unit_price", "note",    "pct",  "x",     "code"};
        std::string out = "{";
        std::size_t n = below(6);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            out += '"';
            out += pick(keys);
            out += "\":";
            out += json(depth - 1);
        }
        return out + "}";
    }

    // Mostly the shape of Request, so that many bodies decode and round trips are exercised.
    std::string request() {
        static const char* const texts[] = {"\"A1\"", "\"\"", "\"ghi ch\xc3\xba\"", "\"x\\ny\\u0001\""};
        static const char* const numbers[] = {"0",
                                              "-0",
                                              "2",
                                              "1.5",
                                              "0.1",
                                              "1e-7",
                                              "123456.789",
                                              "1e20",
                                              "-9223372036854775808",
                                              "255",
                                              "0.30000000000000004"};
        // Replaces a well-typed value by a random one in one case out of ten. The argument is
        // built before the call, so its draws are spent even when the random value wins.
        auto or_random = [&](std::string typed) { return chance(10) ? json(2) : std::move(typed); };
        auto line = [&] {
            if (chance(20)) {
                // The array form of Line: the values stand in the order given to MERVANE_RECORD,
                // so the third place is unit_price, here null, and the fifth is pct. Reordering
                // that list without this line would put values of the wrong type in each place.
                return "[" + or_random(pick(texts)) + "," + or_random(pick(numbers)) + ",null," + pick(texts) + "," +
                       (chance(50) ? "7" : "null") + "]";
            }
            // product_id and qty are written each time because Line has no optional for them; the
            // three optional members come and go, and may also be null.
            std::string out = "{\"product_id\":" + or_random(pick(texts)) + ",\"qty\":" + or_random(pick(numbers));
            if (chance(50)) out += ",\"unit_price\":" + or_random(chance(20) ? "null" : pick(numbers));
            if (chance(50)) out += ",\"note\":" + or_random(pick(texts));
            if (chance(30)) out += ",\"pct\":" + or_random(chance(50) ? "100" : "null");
            return out + "}";
        };
        // The members are collected as separate texts first, so that they can be shuffled before
        // the commas are put in.
        std::vector<std::string> members = {"\"code\":" + or_random(pick(texts)),
                                            "\"date\":" + or_random("1718000000")};
        std::string lines = "\"lines\":[";
        // Writes zero to three lines, with a comma before each but the first.
        for (std::size_t i = 0, n = below(4); i < n; ++i) lines += (i ? "," : "") + line();
        members.push_back(lines + "]");
        if (chance(50)) members.push_back("\"confirm\":" + or_random(chance(50) ? "true" : "null"));
        if (chance(50)) members.push_back("\"extra\":" + json(3));
        // The keys stand in descending order on purpose of the round trip: the map sorts them, so
        // the encoded text has "a" before "b" and differs from the body.
        if (chance(50)) members.push_back("\"tags\":{\"b\":1,\"a\":" + or_random("-2") + "}");
        if (chance(20)) members.push_back("\"unknown\":" + json(3));
        // Puts the members in random order, so decoding is tried with no fixed order of names. It
        // draws from rng_ too and so stays repeatable under the seed.
        std::shuffle(members.begin(), members.end(), rng_);
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
        return out + "}";
    }

    // Works on its own copy and makes one to four edits, each on the result of the one before. The
    // result may still be valid JSON, may be broken in several places, or may be empty.
    std::string mutate(std::string s) {
        // Mostly bytes with a meaning in JSON, plus control bytes and a zero byte. 0xC3, 0xE1,
        // 0xED and 0xF0 begin longer UTF-8 sequences and 0xFF occurs in none, so a single one of
        // them usually leaves the text invalid.
        static const char bytes[] = {'{', '}', '[',    ']',    ',',    ':',    '"',    '\\',   ' ',    '\n',
                                     '0', '1', '9',    'e',    '-',    '+',    '.',    't',    'n',    'f',
                                     'u', 'x', '\x00', '\x01', '\x7f', '\xc3', '\xe1', '\xed', '\xf0', '\xff'};
        std::size_t edits = 1 + below(4);
        for (std::size_t k = 0; k < edits; ++k) {
            // The position may equal the size. That suits an insertion, which then appends, but
            // the edits that overwrite, erase or repeat bytes need a byte there and leave the
            // string alone in that case.
            std::size_t at = s.empty() ? 0 : below(s.size() + 1);
            switch (below(5)) {
                case 0:
                    if (!s.empty() && at < s.size()) s[at] = pick(bytes);
                    break;
                case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), pick(bytes)); break;
                case 2:
                    // Erases one to eight bytes without running past the end: with 10 bytes and
                    // position 7, min(8, 3) is 3, so one to three go.
                    if (at < s.size()) s.erase(at, 1 + below(std::min<std::size_t>(8, s.size() - at)));
                    break;
                // Cuts the text off here, which gives the decoders input that ends in the middle
                // of a string, number or container.
                case 3: s.resize(at); break;
                case 4:
                    // Repeats up to 15 of the bytes that follow, which can double a comma, a
                    // bracket or a whole member. substr stops at the end by itself and returns a
                    // separate string, so the insertion does not read from the text it is moving.
                    if (at < s.size()) s.insert(at, s.substr(at, below(16)));
                    break;
            }
        }
        return s;
    }

    // Joins up to 13 pieces with no regard to form. "=" and "&" are listed twice so that names and
    // values fall into pairs more often; bad escapes, cut-off UTF-8 and numbers beyond a member's
    // range are mixed in.
    std::string query() {
        static const char* const parts[] = {"page",       "limit", "search", "all",  "rate", "count",
                                            "tax_code",   "x",     "=",      "=",    "&",    "&",
                                            "+",          "-",     "%",      "%2B",  "%20",  "%E1%BB%87",
                                            "%FF",        "%C3",   "%zz",    "1",    "0",    "9223372036854775808",
                                            "4294967296", ".5",    "1e400",  "e",    "true", "false",
                                            "TRUE",       "inf",   "nan",    "\xff", " "};
        std::string out;
        std::size_t n = below(14);
        for (std::size_t i = 0; i < n; ++i) out += pick(parts);
        return out;
    }

private:
    // Shared by all the methods and advanced by each draw. Adding, removing or reordering a draw
    // changes all later bodies for the same seed.
    std::mt19937_64 rng_;
};

bool has_position(std::string_view message) {
    // Searches from the end, because the position closes the message while a member name or quoted
    // value from the body could hold the same words earlier.
    std::size_t at = message.rfind(" at line ");
    if (at == std::string_view::npos) return false;
    std::string_view rest = message.substr(at + 9);
    std::size_t col = rest.find(" column ");
    if (col == 0 || col == std::string_view::npos) return false;
    auto digits = [](std::string_view t) { return !t.empty() && t.find_first_not_of("0123456789") == t.npos; };
    return digits(rest.substr(0, col)) && digits(rest.substr(col + 8));
}

// Every syntax refusal says what is wrong in the reader's own words.
bool known_syntax(std::string_view message) {
    static const char* const texts[] = {"EOF while parsing a value",
                                        "EOF while parsing a list",
                                        "EOF while parsing an object",
                                        "EOF while parsing a string",
                                        "expected `:`",
                                        "expected `,` or `]`",
                                        "expected `,` or `}`",
                                        "expected ident",
                                        "expected value",
                                        "invalid escape",
                                        "invalid number",
                                        "number out of range",
                                        "invalid unicode code point",
                                        "control character (\\u0000-\\u001F) found while parsing a string",
                                        "key must be a string",
                                        "lone leading surrogate in hex escape",
                                        "trailing comma",
                                        "trailing characters",
                                        "unexpected end of hex escape",
                                        "recursion limit exceeded"};
    for (const char* t : texts) {
        // The text is matched together with " at line ", so a reason must be followed directly by
        // its position; a message that adds other words in between is not known.
        std::string needle = std::string(t) + " at line ";
        std::size_t at = message.find(needle);
        if (at != std::string_view::npos && (at == 0 || message.substr(at - 2, 2) == ": ")) return true;
    }
    return false;
}

// The object names come out sorted, so two values that differ in member order alone give the same
// text and can be compared as strings.
std::string generic_text(const boost::json::value& v) {
    std::string out;
    write_json(out, v);
    return out;
}

// Decodes with every target; returns the syntax message of the generic read, if any.
void check_body(const std::string& body) {
    // Adds the body to each failure reported below, with unprintable bytes escaped so that a
    // mutated body can be copied from the log.
    SCOPED_TRACE(::testing::Message() << "body: " << ::testing::PrintToString(body));
    std::optional<std::string> syntax;
    std::optional<boost::json::value> generic;
    try {
        // The generic read comes first because what it yields steers the rest: a value is compared
        // with the reference parser and decoded again without text, a refusal is checked against
        // the parser's verdict.
        generic = decode_json<boost::json::value>(body);
    } catch (const JsonSyntaxError& e) {
        syntax = e.what();
        EXPECT_TRUE(known_syntax(e.what())) << e.what();
        EXPECT_TRUE(has_position(e.what())) << e.what();
    } catch (const JsonDataError& e) {
        ADD_FAILURE() << "a generic value takes any JSON: " << e.what();
    }

    // Accepted exactly when the JSON parser accepts it, but for numbers out of range.
    boost::json::parse_options options;
    // The same depth as the codec allows. The parser's own default is 32, so without this a body
    // nested 40 deep would be accepted by the codec and refused by the reference.
    options.max_depth = 128;
    boost::system::error_code ec;
    boost::json::value reference = boost::json::parse(body, ec, {}, options);
    if (generic) {
        EXPECT_FALSE(ec) << ec.message();
        std::string text = generic_text(*generic);
        // The body may be written in many ways, so the check is on the second pass: text the codec
        // wrote must decode and be written again without a change.
        EXPECT_EQ(generic_text(decode_json<boost::json::value>(text)), text);
    } else if (!ec) {
        // The one permitted difference. For 1e400 the parser reports no error, while the codec
        // refuses it as out of range.
        EXPECT_NE(syntax->find("number out of range"), std::string::npos) << *syntax;
    }

    try {
        Request r = decode_json<Request>(body);
        std::string text = encode_json(r);
        // Compares encoded text with encoded text, not with the body, since spaces, member order,
        // unknown members and number forms such as 1e3 are not kept.
        EXPECT_EQ(encode_json(decode_json<Request>(text)), text);
    } catch (const JsonSyntaxError& e) {
        EXPECT_TRUE(known_syntax(e.what())) << e.what();
    } catch (const JsonDataError& e) {
        EXPECT_TRUE(has_position(e.what())) << e.what();
    }
    try {
        // The result is dropped; this call is there to show that a list target ends in a value or
        // in one of the two refusals. Another exception would leave check_body and be reported by
        // the test.
        decode_json<std::vector<Line>>(body);
    } catch (const JsonSyntaxError&) {
    } catch (const JsonDataError&) {}
    if (generic) {
        try {
            decode_value<Request>(*generic);
        } catch (const JsonDataError& e) {
            // A value that was already parsed has no text behind it, so its refusals must not name
            // a line.
            EXPECT_EQ(std::string_view(e.what()).find(" at line "), std::string_view::npos) << e.what();
        }
    }
}

TEST(JsonCodecFuzz, BodiesOnlySucceedOrRefuse) {
    Generator gen(20240611);
    for (int i = 0; i < 3000; ++i) {
        // Half of the bodies resemble a Request and reach deep into the record decoding; the
        // others are free JSON up to four levels, apart from the long bracket runs.
        std::string body = gen.chance(50) ? gen.request() : gen.json(4);
        if (gen.chance(60)) body = gen.mutate(body);
        try {
            check_body(body);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception " << e.what() << " for " << ::testing::PrintToString(body);
        }
        // Stops at the first failing body, counting failures noted inside check_body, so the log
        // shows one case and not thousands.
        if (HasFailure()) break;
    }
}

TEST(JsonCodecFuzz, QueriesOnlySucceedOrRefuse) {
    // A refusal must equal one of these texts in full. Only the duplicate refusal is matched by
    // its beginning below, because it names the member.
    static const char* const reasons[] = {"cannot parse integer from empty string",
                                          "invalid digit found in string",
                                          "number too large to fit in target type",
                                          "number too small to fit in target type",
                                          "provided string was not `true` or `false`",
                                          "cannot parse float from empty string",
                                          "invalid float literal",
                                          "missing field `tax_code`"};
    Generator gen(99);
    for (int i = 0; i < 3000; ++i) {
        std::string query = gen.query();
        try {
            Query q = decode_query<Query>(query);
            // "inf", "nan" and "1e400" are among the pieces, so this catches a reader that would
            // store them and not refuse them.
            if (q.rate) {
                EXPECT_TRUE(std::isfinite(*q.rate)) << query;
            }
        } catch (const QueryError& e) {
            std::string_view what = e.what();
            bool known = what.starts_with("duplicate field `") ||
                         std::find(std::begin(reasons), std::end(reasons), what) != std::end(reasons);
            EXPECT_TRUE(known) << what << " for " << query;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception " << e.what() << " for " << query;
        }
        if (HasFailure()) break;
    }
}

}  // namespace mervane::core::codec_fuzz
