/*
 * Pins down the codec's behaviour with exact expected results: which JSON bodies, generic values
 * and query strings decode into records, what the encoder writes, and the full text of each
 * refusal with its path and position. Small records declared with MERVANE_RECORD stand for the
 * kinds of members the codec handles, and mervane_member_rule overloads adjust single members.
 * Most refusal tests go through outcome or query_outcome, which turn a decode into a string, and
 * run_cases, which compares a table of such strings. Since messages are compared whole, a change
 * in wording or in how columns are counted shows up here.
 */
#include "platform/core/json_codec.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace mervane::core::codec_test {

// The defaulted comparison lets tests compare whole lines. unit_price and note are optional, so
// leaving them out and giving null both end as nullopt.
struct VoucherLineInput {
    std::string product_id;
    double qty = 0;
    std::optional<double> unit_price;
    std::optional<std::string> note;
    bool operator==(const VoucherLineInput&) const = default;
};
// The order of this list is part of the format: it sets the places in the array form and the order
// in which the encoder writes the members.
MERVANE_RECORD(VoucherLineInput, (product_id, qty, unit_price, note))

struct CreateVoucherRequest {
    std::string code;
    std::vector<VoucherLineInput> lines;
    std::optional<bool> confirm;
    // The initial 0 does not make the member optional: a body without it is refused, as with code
    // and lines.
    std::int64_t date = 0;
    bool operator==(const CreateVoucherRequest&) const = default;
};
MERVANE_RECORD(CreateVoucherRequest, (code, lines, confirm, date))

struct IdList {
    // A required list beside an optional text, enough to show whether a syntax error is reported
    // for the record, for a member or for one element.
    std::vector<std::int64_t> ids;
    std::optional<std::string> name;
};
MERVANE_RECORD(IdList, (ids, name))

struct NumberFields {
    // All members are optional, so a case can give a single number and leave out the rest. The
    // types cover signed and unsigned integers of different widths and a double.
    std::optional<std::int64_t> n;
    std::optional<double> x;
    std::optional<std::uint8_t> small;
    std::optional<std::uint64_t> big;
    std::optional<std::int32_t> mid;
};
MERVANE_RECORD(NumberFields, (n, x, small, big, mid))

struct Single {
    // One member alone, so that the length refusal has to say "1 element" in the singular.
    std::int64_t n = 0;
};
MERVANE_RECORD(Single, (n))

struct Loose {
    // A bare generic value is required although it may be null: {"extra":null} is present and
    // accepted, while a body without the name is refused.
    boost::json::value extra;
    std::optional<boost::json::value> more;
    std::map<std::string, std::int64_t> counts;
};
MERVANE_RECORD(Loose, (extra, more, counts))

// One flag read under two names, and flags that may be left out but not be null.
struct GrantInput {
    std::string role;
    bool can_view = false;
    bool can_add = false;
};
MERVANE_RECORD(GrantInput, (role, can_view, can_add))
constexpr MemberRule mervane_member_rule(const GrantInput*, std::string_view member) {
    // "allowed" is a second name for reading. Both names fill the same member, so giving both is a
    // duplicate, and the encoder writes can_view.
    if (member == "can_view") return MemberRule{.alias = "allowed"};
    // Absent means the member keeps its initial false. That is narrower than an optional, since
    // null is still refused.
    if (member == "can_add") return MemberRule{.alias = {}, .defaulted = true};
    // An empty rule leaves a member as its type has it, so role stays required and has no second
    // name.
    return {};
}

// A record whose array form may leave off its trailing members.
struct ShortArray {
    std::string name;
    std::optional<std::string> code;
    std::vector<std::int64_t> items;
};
MERVANE_RECORD(ShortArray, (name, code, items))
constexpr MemberRule mervane_member_rule(const ShortArray*, std::string_view member) {
    // May be the first member missing at the end of an array. name has no such rule, so an empty
    // array is refused.
    if (member == "code") return MemberRule{.may_end_array = true};
    // Needs both flags: a vector is otherwise required, so defaulted covers the object form and
    // may_end_array the shortened array.
    if (member == "items") return MemberRule{.defaulted = true, .may_end_array = true};
    return {};
}

struct PatchQuotation {
    // Holds three states: the outer optional tells whether the member was given, the inner one
    // whether it was given as null. A change request can then tell "leave alone" from "clear".
    std::optional<std::optional<std::string>> note;
    std::optional<std::int64_t> valid_until;
};
MERVANE_RECORD(PatchQuotation, (note, valid_until))

struct MasterListQuery {
    // Every member is optional, so the empty query is valid and each refusal in the table comes
    // from the pair under test.
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> group_id;
    std::optional<bool> is_active;
    std::optional<bool> all;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(MasterListQuery, (page, limit, search, group_id, is_active, all, sort_by, sort_dir))

struct TaxCodeCheckQuery {
    std::string tax_code;
    std::optional<std::string> exclude_id;
};
MERVANE_RECORD(TaxCodeCheckQuery, (tax_code, exclude_id))

struct ConfirmQuery {
    std::optional<bool> confirm_negative_balance;
};
MERVANE_RECORD(ConfirmQuery, (confirm_negative_balance))

struct RateQuery {
    // Three number types with different rules in a query: a double, an unsigned integer that takes
    // no minus sign, and a signed one with a lower limit of its own.
    std::optional<double> rate;
    std::optional<std::uint32_t> count;
    std::optional<std::int32_t> small;
};
MERVANE_RECORD(RateQuery, (rate, count, small))

// "ok", or the kind of refusal and its text.
template <class T> std::string outcome(std::string_view body) {
    try {
        // The decoded record is dropped, since the tables are about acceptance and the text of a
        // refusal. Values are checked in separate expectations.
        decode_json<T>(body);
        return "ok";
    } catch (const JsonSyntaxError& e) {
        return std::string("syntax: ") + e.what();
    } catch (const JsonDataError& e) {
        return std::string("data: ") + e.what();
    }
}

// Query refusals have one error type and carry no position, so the text is returned without a
// prefix for the kind.
template <class T> std::string query_outcome(std::string_view query) {
    try {
        decode_query<T>(query);
        return "ok";
    } catch (const QueryError& e) {
        return e.what();
    }
}

struct Case {
    std::string body;
    std::string expected;
};

// Takes a std::function so that instances of outcome and local lambdas both fit. EXPECT_EQ goes on
// after a mismatch, so one run shows all the rows that differ.
void run_cases(const std::vector<Case>& cases, const std::function<std::string(std::string_view)>& decode) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.body), c.expected) << "body: " << c.body;
}

// Columns count bytes from 1 and name the last byte read. In {"code":5} the number ends at column
// 9. A list or object of the wrong type is refused before its bracket is read, so
// {"code":"A","lines":{}} names column 20, the colon. A missing member is noticed at the closing
// brace, a duplicate one at the end of its second name.
TEST(JsonDecode, RefusesRecordsThatDoNotFit) {
    run_cases(
        {
            {R"({})", "data: missing field `code` at line 1 column 2"},
            {R"({"code":"A"})", "data: missing field `lines` at line 1 column 12"},
            {R"({"code":5})", "data: code: invalid type: integer `5`, expected a string at line 1 column 9"},
            {R"({"code":null})", "data: code: invalid type: null, expected a string at line 1 column 12"},
            {R"({"code":"A","code":"B"})", "data: duplicate field `code` at line 1 column 18"},
            {R"({"code":"A","lines":{}})", "data: lines: invalid type: map, expected a sequence at line 1 column 20"},
            {R"({"code":"A","lines":[{"qty":1}]})", "data: lines[0]: missing field `product_id` at line 1 column 30"},
            {R"({"code":"A","lines":[{"product_id":"p","qty":"2"}]})",
             "data: lines[0].qty: invalid type: string \"2\", expected f64 at line 1 column 48"},
            {R"({"code":"A","lines":[["p"]]})",
             "data: lines[0]: invalid length 1, expected struct VoucherLineInput with 4 elements at line 1 column 26"},
            {R"({"code":"A","lines":[5]})",
             "data: lines[0]: invalid type: integer `5`, expected struct VoucherLineInput at line 1 column 22"},
            {R"("x")", "data: invalid type: string \"x\", expected struct CreateVoucherRequest at line 1 column 3"},
            {R"({"code":"A","lines":[],"confirm":1,"date":0})",
             "data: confirm: invalid type: integer `1`, expected a boolean at line 1 column 34"},
            {R"({"code":"A","lines":[],"date":1.5})",
             "data: date: invalid type: floating point `1.5`, expected i64 at line 1 column 33"},
            {"{\n  \"code\": 5\n}", "data: code: invalid type: integer `5`, expected a string at line 2 column 11"},
            // A value that does not fit is reported before a later syntax error.
            {R"({"code":7,"lines":[)", "data: code: invalid type: integer `7`, expected a string at line 1 column 9"},
            {R"({"code":"tab\tq\"u\u00e9"})", "data: missing field `lines` at line 1 column 26"},
        },
        outcome<CreateVoucherRequest>);
}

TEST(JsonDecode, AcceptsObjectAndArrayForms) {
    // One body mixes the cases: an unknown member with nested content that is skipped, a line as
    // an object, a line as an array, and no confirm at all.
    auto a = decode_json<CreateVoucherRequest>(
        R"({"zzz":{"deep":[1,{"x":null}]},"code":"A","lines":[{"product_id":"p","qty":2,"unit_price":null},)"
        R"(["q",1.5,3,"n"]],"date":7})");
    EXPECT_EQ(a.code, "A");
    // An assertion that ends the test, because the next lines index into the list and would read
    // past a shorter one.
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[0], (VoucherLineInput{"p", 2.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(a.lines[1], (VoucherLineInput{"q", 1.5, 3.0, "n"}));
    EXPECT_EQ(a.confirm, std::nullopt);
    EXPECT_EQ(a.date, 7);

    // The outer record may be an array too, with white space around it; the null in the third
    // place is confirm.
    auto b = decode_json<CreateVoucherRequest>(R"( ["A",[],null,7] )");
    EXPECT_EQ(b, (CreateVoucherRequest{"A", {}, std::nullopt, 7}));

    // Too few values and too many are different kinds of refusal. Three of four values is a data
    // error at the closing bracket, column 13. With five, the record is complete after the 7, so
    // the 8 at column 16 counts as text that does not belong to it.
    run_cases(
        {
            {R"(["A",[],null])",
             "data: invalid length 3, expected struct CreateVoucherRequest with 4 elements at line 1 column 13"},
            // One value too many reads as text after the record.
            {R"(["A",[],null,7,8])", "syntax: trailing characters at line 1 column 16"},
            {R"({"code":"A","lines":[["p",1,null,null,"extra"]],"date":1})",
             "syntax: lines[0]: trailing characters at line 1 column 39"},
        },
        outcome<CreateVoucherRequest>);
    run_cases(
        {{"[]", "data: invalid length 0, expected struct Single with 1 element at line 1 column 2"}, {"[1]", "ok"}},
        outcome<Single>);
}

// The path tells who was reading when the text broke. A fault between elements belongs to the
// list, so [1 2] reports "ids", while a fault inside an element carries its index, so [1,x]
// reports "ids[1]". Input that ends after a comma still names the list. A byte order mark is not
// skipped, and white space after the record is accepted.
TEST(JsonDecode, RefusesMalformedJson) {
    run_cases(
        {
            {"", "syntax: EOF while parsing a value at line 1 column 0"},
            {" \n ", "syntax: EOF while parsing a value at line 2 column 1"},
            {R"({"ids":[1 2]})", "syntax: ids: expected `,` or `]` at line 1 column 11"},
            {R"({"ids":[1,]})", "syntax: ids: trailing comma at line 1 column 11"},
            {R"({"ids":[1,x]})", "syntax: ids[1]: expected value at line 1 column 11"},
            {R"({"ids":[1,)", "syntax: ids: EOF while parsing a value at line 1 column 10"},
            {R"({"ids":[1)", "syntax: ids: EOF while parsing a list at line 1 column 9"},
            {R"({"ids":)", "syntax: ids: EOF while parsing a value at line 1 column 7"},
            {R"({"ids")", "syntax: EOF while parsing an object at line 1 column 6"},
            {R"({"ids" 1})", "syntax: expected `:` at line 1 column 8"},
            {R"({"ids":[] "name":"x"})", "syntax: expected `,` or `}` at line 1 column 11"},
            {R"({"ids":[],})", "syntax: trailing comma at line 1 column 11"},
            {R"({"ids":[], 5})", "syntax: key must be a string at line 1 column 12"},
            {R"({"name":tru})", "syntax: name: expected ident at line 1 column 12"},
            {R"({"name":"a\qb"})", "syntax: name: invalid escape at line 1 column 12"},
            {"{\"name\":\"a\x01\"}",
             "syntax: name: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
            {R"({"name":"ab)", "syntax: name: EOF while parsing a string at line 1 column 11"},
            {R"({"ids":[01]})", "syntax: ids[0]: invalid number at line 1 column 10"},
            {R"({"ids":[-]})", "syntax: ids[0]: invalid number at line 1 column 10"},
            {R"({"ids":[1.]})", "syntax: ids[0]: invalid number at line 1 column 11"},
            {R"({"name":"\ud800"})", "syntax: name: unexpected end of hex escape at line 1 column 16"},
            {R"({"name":"\udc00"})", "syntax: name: lone leading surrogate in hex escape at line 1 column 15"},
            {R"({"ids":[]}x)", "syntax: trailing characters at line 1 column 11"},
            {R"({"ids":[]}  )", "ok"},
            {"\xEF\xBB\xBF{}", "syntax: expected value at line 1 column 1"},
            // Members the record does not declare are skipped, but must be well formed.
            {R"({"other":[1,,2],"ids":[]})", "syntax: other[1]: expected value at line 1 column 13"},
            {R"({"ids":[],"other":{"a":1)", "syntax: other: EOF while parsing an object at line 1 column 24"},
        },
        outcome<IdList>);
}

// Written with escapes and not as raw strings, since the bytes themselves matter. A bad sequence
// is reported at the closing quote: in the first case 0xFF is at column 10 and the refusal at 11.
// Bytes ED A0 80 would encode a surrogate, which UTF-8 forbids. Outside a string a bad byte is
// merely trailing text.
TEST(JsonDecode, RefusesInvalidUtf8) {
    run_cases({{"{\"name\":\"\xff\"}", "syntax: name: invalid unicode code point at line 1 column 11"},
               {"{\"name\":\"\xc3\"}", "syntax: name: invalid unicode code point at line 1 column 11"},
               {"{\"na\xed\xa0\x80me\":1}", "syntax: invalid unicode code point at line 1 column 10"},
               {"{\"ids\":[],\"name\":\"ph\xe1\xbb\x9f\"}", "ok"},
               {"{\"ids\":[]}\xff", "syntax: trailing characters at line 1 column 11"}},
              outcome<IdList>);
}

// "Invalid type" means the number was not read as an integer, "invalid value" that the integer
// does not fit. 9223372036854775808 still fits 64 unsigned bits and so is an integer out of range
// for i64, while 18446744073709551617 fits no 64-bit integer and is treated as floating point. -0
// counts as floating point as well, which keeps its sign. A number too large for a double is a
// syntax error.
TEST(JsonDecode, ChecksNumbersAgainstTheMemberType) {
    run_cases(
        {
            {R"({"small":300})", "data: small: invalid value: integer `300`, expected u8 at line 1 column 12"},
            {R"({"small":-1})", "data: small: invalid value: integer `-1`, expected u8 at line 1 column 11"},
            {R"({"small":255})", "ok"},
            {R"({"n":1.5})", "data: n: invalid type: floating point `1.5`, expected i64 at line 1 column 8"},
            {R"({"n":1.0})", "data: n: invalid type: floating point `1.0`, expected i64 at line 1 column 8"},
            {R"({"n":18446744073709551617})",
             "data: n: invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 25"},
            {R"({"n":9223372036854775808})",
             "data: n: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
            {R"({"n":-9223372036854775808})", "ok"},
            {R"({"n":-0})", "data: n: invalid type: floating point `-0.0`, expected i64 at line 1 column 7"},
            {R"({"n":"5"})", "data: n: invalid type: string \"5\", expected i64 at line 1 column 8"},
            {R"({"n":true})", "data: n: invalid type: boolean `true`, expected i64 at line 1 column 9"},
            {R"({"n":[]})", "data: n: invalid type: sequence, expected i64 at line 1 column 5"},
            {R"({"mid":3000000000})",
             "data: mid: invalid value: integer `3000000000`, expected i32 at line 1 column 17"},
            {R"({"big":-1})", "data: big: invalid value: integer `-1`, expected u64 at line 1 column 9"},
            {R"({"big":18446744073709551615})", "ok"},
            {R"({"x":"1"})", "data: x: invalid type: string \"1\", expected f64 at line 1 column 8"},
            {R"({"x":1e400})", "syntax: x: number out of range at line 1 column 10"},
            {R"({"x":-1e400})", "syntax: x: number out of range at line 1 column 11"},
        },
        outcome<NumberFields>);

    auto v =
        decode_json<NumberFields>(R"({"x":18446744073709551617,"n":-9223372036854775808,"big":18446744073709551615})");
    // Doubles near 2^64 lie thousands apart, so ...617 is read as 2^64 itself. The same text is
    // refused for an integer member.
    EXPECT_EQ(*v.x, 18446744073709551616.0);
    EXPECT_EQ(*v.n, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*v.big, std::numeric_limits<std::uint64_t>::max());
    // A number too small for a double becomes zero and is accepted, unlike one that is too large.
    EXPECT_EQ(*decode_json<NumberFields>(R"({"x":1e-400})").x, 0.0);
    EXPECT_EQ(*decode_json<NumberFields>(R"({"x":2})").x, 2.0);
    // Read back to the last bit, also for long mantissas.
    EXPECT_EQ(*decode_json<NumberFields>(R"({"x":0.1})").x, 0.1);
    // This value lies just below the smallest normal double, where a reader that rounds in several
    // steps can get the last bit wrong.
    EXPECT_EQ(*decode_json<NumberFields>(R"({"x":2.2250738585072011e-308})").x, 2.2250738585072011e-308);
    // 2^53 + 1 has no double of its own and lies halfway between two; rounding to even gives 2^53,
    // which ends in 992.
    EXPECT_EQ(*decode_json<NumberFields>(R"({"x":9007199254740993})").x, 9007199254740992.0);
}

// Money and quantity members as the request body readers take them: each
// name's bound, inclusive, through optionals and sequences; integers keep
// the range of their type.
struct FigureFields {
    std::optional<double> opening_balance;
    std::optional<double> min_stock;
    std::optional<double> conversion_factor;
    std::optional<double> return_qty;
    // Two optionals deep, to show that the bound reaches the number inside and that null passes
    // without one.
    std::optional<std::optional<double>> discount_amount;
    std::vector<VoucherLineInput> lines;
    // An integer beside the bounded doubles: its largest value must be accepted even when bounds
    // are asked for.
    std::optional<std::int64_t> stamp;
};
MERVANE_RECORD(FigureFields, (opening_balance, min_stock, conversion_factor, return_qty, discount_amount, lines, stamp))
constexpr MemberRule mervane_member_rule(const FigureFields*, std::string_view member) {
    // Makes lines optional in the body, so most rows can give just the figure they are about.
    return member == "lines" ? MemberRule{.alias = {}, .defaulted = true} : MemberRule{};
}

TEST(JsonDecode, BoundsFiguresWhenAsked) {
    // The bound handler stands before the one for data errors because handlers are tried in order;
    // a bound refusal must get its own label even if it is also a kind of data error.
    const auto bounded = [](std::string_view body) -> std::string {
        try {
            decode_json<FigureFields>(body, {.bound_figures = true});
            return "ok";
        } catch (const JsonBoundError& e) {
            return std::string("bound: ") + e.what();
        } catch (const JsonDataError& e) {
            return std::string("data: ") + e.what();
        } catch (const JsonSyntaxError& e) {
            return std::string("syntax: ") + e.what();
        }
    };
    // Opening balance, discount and unit price are held to 10^15, the stock, factor and quantity
    // members to 10^12. The limit itself is accepted and one more is not: 1000000000000 passes as
    // a quantity, 1000000000001 is refused. A unit_price of 1e13 is accepted although the same
    // figure as qty is not, so the name decides and not the type.
    run_cases(
        {
            {R"({"opening_balance":1000000000000000,"min_stock":1e12,"conversion_factor":-1e12})", "ok"},
            {R"({"opening_balance":-1e15,"return_qty":1000000000000,"discount_amount":null})", "ok"},
            {R"({"opening_balance":1.7e308})", "bound: opening_balance: invalid value: floating point `1.7e308`, "
                                               "expected a money amount within ±10^15 at "
                                               "line 1 column 26"},
            {R"({"opening_balance":-1000000000000001})",
             "bound: opening_balance: invalid value: integer `-1000000000000001`, expected a money amount within "
             "±10^15 at line 1 column 36"},
            {R"({"discount_amount":1e16})",
             "bound: discount_amount: invalid value: floating point `1e16`, expected a money amount within ±10^15 at "
             "line 1 column 23"},
            {R"({"min_stock":1000000000001})",
             "bound: min_stock: invalid value: integer `1000000000001`, expected a quantity within ±10^12 at line 1 "
             "column 26"},
            {R"({"conversion_factor":-2e12})",
             "bound: conversion_factor: invalid value: floating point `-2000000000000.0`, expected a quantity within "
             "±10^12 at line 1 column 26"},
            {R"({"return_qty":1e13})",
             "bound: return_qty: invalid value: floating point `10000000000000.0`, expected a quantity within ±10^12 "
             "at line 1 column 18"},
            {R"({"lines":[{"product_id":"p","qty":1e12,"unit_price":1e15},{"product_id":"p","qty":1e13}]})",
             "bound: lines[1].qty: invalid value: floating point `10000000000000.0`, expected a quantity within "
             "±10^12 at line 1 column 86"},
            {R"({"lines":[{"product_id":"p","qty":1,"unit_price":1e13}]})", "ok"},
            {R"({"stamp":9223372036854775807})", "ok"},
            // The refusal comes where the reader meets the value: an earlier
            // fault is reported first, a later one after.
            {R"({"stamp":"x","opening_balance":1e16})",
             "data: stamp: invalid type: string \"x\", expected i64 at line 1 column 12"},
            {R"({"opening_balance":1e16,"stamp":"x"})",
             "bound: opening_balance: invalid value: floating point `1e16`, expected a money amount within ±10^15 at "
             "line 1 column 23"},
        },
        bounded);
    // Bounds are the request readers' choice; the codec alone takes any double.
    EXPECT_EQ(*decode_json<FigureFields>(R"({"opening_balance":1.7e308})").opening_balance, 1.7e308);
    // From a generic value the refusal still names the member.
    try {
        // Negative figures are held to the same limit by their size, and the path leads through
        // the list element to the member. There is no line or column, since the value was parsed
        // beforehand.
        decode_value<FigureFields>(boost::json::parse(R"({"lines":[{"product_id":"p","qty":1,"unit_price":-2e15}]})"),
                                   {.bound_figures = true});
        // Reached just when nothing was thrown; without it a codec that ignored the bound would
        // pass the test.
        ADD_FAILURE() << "a money amount beyond the bound was taken";
    } catch (const JsonBoundError& e) {
        EXPECT_STREQ(
            e.what(),
            "lines[0].unit_price: invalid value: floating point `-2000000000000000.0`, expected a money amount "
            "within ±10^15");
    }
}

TEST(JsonDecode, LimitsNestingTo128Levels) {
    // Opens and closes the same number of lists with nothing inside, so the text is valid JSON and
    // depth is the one thing that can be refused.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(outcome<boost::json::value>(nested(128)), "ok");
    // The refusal comes at the 129th opening bracket, hence column 129, before the closing ones
    // are looked at. The path repeats [0] for each level, so its beginning and end are checked
    // instead of the whole.
    std::string refused = outcome<boost::json::value>(nested(129));
    EXPECT_TRUE(refused.starts_with("syntax: [0][0][0]")) << refused;
    EXPECT_TRUE(refused.ends_with("][0]: recursion limit exceeded at line 1 column 129")) << refused;
    // Skipped members count as well: the record is one level, the member 128 more.
    EXPECT_EQ(outcome<IdList>(R"({"ids":[],"skip":)" + nested(127) + "}"), "ok");
    // The text before the lists is 17 bytes long and the record itself is the first level, so the
    // 128th bracket is level 129 and stands at column 17 + 128 = 145.
    EXPECT_TRUE(outcome<IdList>(R"({"ids":[],"skip":)" + nested(128) + "}")
                    .ends_with("recursion limit exceeded at line 1 column 145"));
}

TEST(JsonDecode, KeepsGenericValuesAndMaps) {
    // "x" is given twice in counts and the later 2 wins. A map takes repeated keys in this way,
    // while a record refuses a repeated member.
    auto v = decode_json<Loose>(
        R"({"extra":{"b":1,"a":[true,null,1.5,"x",-3,18446744073709551615]},"counts":{"x":1,"y":3,"x":2}})");
    // Objects compare equal whatever the order of their members. The list holds each kind of
    // scalar, with a number that needs all 64 unsigned bits.
    EXPECT_EQ(v.extra, boost::json::parse(R"({"b":1,"a":[true,null,1.5,"x",-3,18446744073709551615]})"));
    EXPECT_FALSE(v.more.has_value());
    EXPECT_EQ(v.counts, (std::map<std::string, std::int64_t>{{"x", 2}, {"y", 3}}));
    EXPECT_TRUE(decode_json<Loose>(R"({"extra":null,"more":null,"counts":{}})").extra.is_null());
    EXPECT_EQ(*decode_json<Loose>(R"({"extra":1,"more":[],"counts":{}})").more, boost::json::array());

    // Map keys join the path with a dot like members do, so a bad value under "x" is reported at
    // counts.x. Generic values keep a path as well, down to extra.a[1].
    run_cases(
        {
            {R"({"counts":{"x":"1"},"extra":1})",
             "data: counts.x: invalid type: string \"1\", expected i64 at line 1 column 18"},
            {R"({"counts":[],"extra":1})", "data: counts: invalid type: sequence, expected a map at line 1 column 10"},
            {R"({"counts":{}})", "data: missing field `extra` at line 1 column 13"},
            {R"({"extra":{"a":[1,}})", "syntax: extra.a[1]: expected value at line 1 column 18"},
            {R"({"extra":{"a":[1,]}})", "syntax: extra.a: trailing comma at line 1 column 18"},
        },
        outcome<Loose>);
}

TEST(JsonDecode, ThreeStateMembersTellAbsentFromNull) {
    EXPECT_FALSE(decode_json<PatchQuotation>(R"({"valid_until":null})").note.has_value());
    // Null sets the outer optional and leaves the inner one empty.
    auto cleared = decode_json<PatchQuotation>(R"({"note":null})").note;
    // Ends the test if the outer optional is empty, because the next line looks inside it.
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->has_value());
    EXPECT_EQ(decode_json<PatchQuotation>(R"({"note":"x"})").note, std::optional<std::string>("x"));
    // The duplicate is found although the first value was null, so the decoder has to remember
    // that the name was seen and cannot judge by the stored value.
    EXPECT_EQ(outcome<PatchQuotation>(R"({"note":null,"note":"x"})"),
              "data: duplicate field `note` at line 1 column 19");
    EXPECT_EQ(outcome<PatchQuotation>(R"({"note":1})"),
              "data: note: invalid type: integer `1`, expected a string at line 1 column 9");
    // A member that was given as null is written as null again, so the cleared state is kept in
    // the encoded text.
    EXPECT_EQ(encode_json(PatchQuotation{std::optional<std::string>(), 3}), R"({"note":null,"valid_until":3})");
}

TEST(JsonDecode, MemberRulesGiveAliasesAndDefaultsWithoutNull) {
    // Filled through the second name, while can_add was not given and keeps its initial value.
    auto by_alias = decode_json<GrantInput>(R"({"role":"r","allowed":true})");
    EXPECT_TRUE(by_alias.can_view);
    EXPECT_FALSE(by_alias.can_add);
    EXPECT_TRUE(decode_json<GrantInput>(R"({"role":"r","can_view":false,"can_add":true})").can_add);
    // A duplicate is reported under the name found in the text, here the alias, whereas a missing
    // member is reported under its declared name.
    EXPECT_EQ(outcome<GrantInput>(R"({"role":"r","can_view":true,"allowed":true})"),
              "data: duplicate field `allowed` at line 1 column 37");
    EXPECT_EQ(outcome<GrantInput>(R"({"role":"r"})"), "data: missing field `can_view` at line 1 column 12");
    // The default stands in for an absent member and not for a null one.
    EXPECT_EQ(outcome<GrantInput>(R"({"role":"r","allowed":true,"can_add":null})"),
              "data: can_add: invalid type: null, expected a boolean at line 1 column 41");
    // Encoding ignores the rules for reading: the declared name is used, and a defaulted member is
    // written even when it is false.
    EXPECT_EQ(encode_json(GrantInput{"r", true, false}), R"({"role":"r","can_view":true,"can_add":false})");
}

TEST(JsonDecode, TrailingMembersMayEndTheArrayForm) {
    // With one value the optional code stays empty and items keeps its empty list, although a
    // vector without a rule would have been required.
    auto one = decode_json<ShortArray>(R"(["n"])");
    EXPECT_EQ(one.name, "n");
    EXPECT_FALSE(one.code);
    EXPECT_TRUE(one.items.empty());
    auto two = decode_json<ShortArray>(R"(["n", "c"])");
    EXPECT_EQ(two.code, "c");
    EXPECT_EQ(decode_json<ShortArray>(R"(["n", null, [4]])").items, std::vector<std::int64_t>{4});
    // The refusal names the full length of 3 and not the smallest length that would have been
    // accepted.
    EXPECT_EQ(outcome<ShortArray>("[]"),
              "data: invalid length 0, expected struct ShortArray with 3 elements at line 1 column 2");
    // The rules relax code and items alone; name is still required in the object form.
    EXPECT_EQ(outcome<ShortArray>(R"({"code":"c"})"), "data: missing field `name` at line 1 column 12");
}

TEST(JsonDecode, FromGenericValue) {
    // With no text there is no position, and these data refusals carry no path either: the missing
    // product_id is reported without lines[0].
    auto text = [](std::string_view json) -> std::string {
        try {
            decode_value<CreateVoucherRequest>(boost::json::parse(json));
            return "ok";
        } catch (const JsonDataError& e) {
            return e.what();
        }
    };
    EXPECT_EQ(text(R"({"code":5})"), "invalid type: integer `5`, expected a string");
    // Members are read in ascending key order: `code` is met before `lines`.
    EXPECT_EQ(text(R"({"lines":5,"code":5})"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(text(R"({"code":"A","lines":[{"qty":1}]})"), "missing field `product_id`");
    // The size of a parsed array is known, so too many values are reported as a wrong length of 5.
    // From text the same five values end in "trailing characters".
    EXPECT_EQ(text(R"(["A",[],null])"), "invalid length 3, expected struct CreateVoucherRequest with 4 elements");
    EXPECT_EQ(text(R"(["A",[],null,7,8])"), "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(text("12"), "invalid type: integer `12`, expected struct CreateVoucherRequest");
    // The order of names in the object does not matter for the result.
    EXPECT_EQ(decode_value<CreateVoucherRequest>(boost::json::parse(R"({"date":3,"lines":[],"code":"x"})")),
              (CreateVoucherRequest{"x", {}, std::nullopt, 3}));
}

TEST(JsonEncode, WritesRecordsInDeclarationOrder) {
    // Covers a quote to escape, text beyond ASCII, a whole and a broken quantity, a large price,
    // and optionals both set and empty.
    CreateVoucherRequest r{"A\"b", {{"p", 2.0, std::nullopt, "ghi chú"}, {"q", 0.5, 1e20, std::nullopt}}, true, -5};
    // Empty optionals are written as null and not left out, a whole double keeps ".0" so that it
    // still reads as floating point, and letters beyond ASCII go out unescaped.
    EXPECT_EQ(encode_json(r),
              R"({"code":"A\"b","lines":[{"product_id":"p","qty":2.0,"unit_price":null,"note":"ghi chú"},)"
              R"({"product_id":"q","qty":0.5,"unit_price":1e20,"note":null}],"confirm":true,"date":-5})");
    // The record comes back equal, empty optionals included, because null and absent read the same
    // for them.
    EXPECT_EQ(decode_json<CreateVoucherRequest>(encode_json(r)), r);
    EXPECT_EQ(encode_json(std::vector<Single>{{1}, {2}}), R"([{"n":1},{"n":2}])");
    EXPECT_EQ(encode_json(std::vector<Single>{}), "[]");

    // Two orders in one text: the record keeps extra, more, counts as declared, while the names
    // inside the generic object and the map come out sorted.
    Loose loose{boost::json::parse(R"({"b":1,"a":2})"), std::nullopt, {{"y", 1}, {"x", 2}}};
    EXPECT_EQ(encode_json(loose), R"({"extra":{"a":2,"b":1},"more":null,"counts":{"x":2,"y":1}})");
}

TEST(JsonEncode, NumberTexts) {
    // Whole doubles are written in full up to 1000000000000000.0 and beyond, but 1e16 takes an
    // exponent; at the small end 0.00001 is written out and 1e-7 is not. The digits are the fewest
    // that read back to the same double. JSON has no form for NaN or infinity, so they become
    // null, which means they do not survive a round trip into a plain double.
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        // Whole numbers, the common figure, on both sides of 2^53 (below it
        // every whole number is exact and prints as its integer digits).
        {42.0, "42.0"},
        {-7.0, "-7.0"},
        {150000.0, "150000.0"},
        {-999999999999999.0, "-999999999999999.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {-9007199254740992.0, "-9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1e17, "1e17"},
        {1.5e300, "1.5e300"},
        {1e-5, "0.00001"},
        {2.5e-5, "0.000025"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(encode_json(value), text) << text;
    // Written as a subtraction because the minus is not part of a C++ literal and
    // 9223372036854775808 by itself does not fit a signed 64-bit integer.
    EXPECT_EQ(encode_json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(encode_json(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    // An 8-bit integer is a character type in C++, so it must be written as digits and not as the
    // byte 200.
    EXPECT_EQ(encode_json(std::uint8_t{200}), "200");
    EXPECT_EQ(encode_json(1.5f), "1.5");
    // Floats need fewer digits than doubles: 0.1f is written as 0.1, although widened to double it
    // would show as 0.10000000149011612. The values round 2^24 = 16777216 are where a float stops
    // holding every whole number. Here 1e13 already takes an exponent, while a double of that size
    // is written in full.
    const std::vector<std::pair<float, std::string>> floats = {
        {3.0f, "3.0"},
        {-0.0f, "-0.0"},
        {16777215.0f, "16777215.0"},
        {-16777216.0f, "-16777216.0"},
        {16777218.0f, "16777218.0"},
        {1e13f, "1e13"},
        {1e14f, "1e14"},
        {0.1f, "0.1"},
    };
    for (const auto& [value, text] : floats) EXPECT_EQ(encode_json(value), text) << text;
}

TEST(JsonEncode, EscapesStrings) {
    EXPECT_EQ(encode_json(std::string("q\"b\\s/\n\r\t\b\f\x01\x1f\x7f é")),
              "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f é\"");
}

TEST(JsonEncode, GenericObjectsInByteOrderOfNames) {
    std::string out;
    // Names are sorted by their bytes and not by alphabet: the capital Z comes before a, a before
    // aa, and é last because its first byte is 0xC3. The parser accepts 1e400 where the codec's
    // own reader refuses it, and the value is then written as null.
    write_json(out, boost::json::parse(
                        R"({"b":1,"a":{"d":[1,{"z":1,"y":2}],"c":null},"é":1,"Z":2,"aa":1e400,"n":-0.0,"s":"x\ny"})"));
    EXPECT_EQ(out, R"({"Z":2,"a":{"c":null,"d":[1,{"y":2,"z":1}]},"aa":null,"b":1,"n":-0.0,"s":"x\ny","é":1})");
}

TEST(QueryDecode, ReadsFormEncodedPairs) {
    // No pairs at all is a valid query, and each optional stays empty.
    auto q = decode_query<MasterListQuery>("");
    EXPECT_FALSE(q.page || q.limit || q.search || q.group_id || q.is_active || q.all || q.sort_by || q.sort_dir);

    // A plus is a space in a text but may be the sign of a number, so a+b reads as "a b" and
    // limit=+7 as 7. An unknown name may even be repeated, since duplicates are looked for among
    // declared members.
    q = decode_query<MasterListQuery>("page=0&limit=+7&search=a+b%20c&is_active=false&sort_by=&zzz=1&zzz=2");
    EXPECT_EQ(q.page, 0);
    EXPECT_EQ(q.limit, 7);
    EXPECT_EQ(q.search, "a b c");
    EXPECT_EQ(q.is_active, false);
    EXPECT_EQ(q.sort_by, "");  // present and empty, not absent
    EXPECT_FALSE(q.all.has_value());

    // Bytes that are not UTF-8 become U+FFFD, one for the whole cut-off sequence %E1%BB, and in
    // %C3%28 the bracket after the bad byte is kept. A percent sign without two hex digits stays
    // as it is. The value starts after the first "=", empty pairs are skipped, names are decoded
    // like values, and a name without "=" has an empty value.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"search=%E1%BB%87", "\xE1\xBB\x87"},
        {"search=%FF", "\xEF\xBF\xBD"},
        {"search=%E1%BB", "\xEF\xBF\xBD"},
        {"search=%C3%28", "\xEF\xBF\xBD("},
        {"search=%zz%4", "%zz%4"},
        {"search=100%", "100%"},
        {"search=%2B", "+"},
        {"search=a=b", "a=b"},
        {"search= x ", " x "},
        {"&&search=s&", "s"},
        {"s%65arch=k", "k"},
        {"search", ""},
    };
    for (const auto& [query, text] : texts) EXPECT_EQ(decode_query<MasterListQuery>(query).search, text) << query;
    EXPECT_EQ(decode_query<MasterListQuery>("page=-3").page, -3);
    // An escaped plus is accepted as a sign too.
    EXPECT_EQ(decode_query<MasterListQuery>("page=%2B3").page, 3);
    EXPECT_EQ(decode_query<MasterListQuery>("page=9223372036854775807").page, 9223372036854775807);
    // The smallest value is written as a subtraction, since its positive counterpart does not fit
    // the type.
    EXPECT_EQ(decode_query<MasterListQuery>("page=-9223372036854775808").page, -9223372036854775807 - 1);
    EXPECT_EQ(decode_query<MasterListQuery>("junk=x&page=2").page, 2);
    // A required text is satisfied by being present, even when it is empty.
    EXPECT_EQ(decode_query<TaxCodeCheckQuery>("tax_code=").tax_code, "");
    EXPECT_EQ(decode_query<ConfirmQuery>("confirm_negative_balance=true").confirm_negative_balance, true);
    EXPECT_FALSE(decode_query<ConfirmQuery>("").confirm_negative_balance.has_value());
}

TEST(QueryDecode, RefusesWithTheReasonText) {
    // The pairs are read from left to right and the first fault wins: page=x&page=2 reports the
    // bad digit, not the duplicate. The same holds within a number: 99999999999999999999x is too
    // large before the x is reached. Duplicates are compared after decoding, so p%61ge and page
    // are the same name. A space before a number is refused, and true and false must be in lower
    // case.
    run_cases(
        {
            {"page=", "cannot parse integer from empty string"},
            {"page=2.5", "invalid digit found in string"},
            {"page=abc", "invalid digit found in string"},
            {"page=+", "invalid digit found in string"},
            {"page=-", "invalid digit found in string"},
            {"page=%201", "invalid digit found in string"},
            {"page=++1", "invalid digit found in string"},
            {"page=1+", "invalid digit found in string"},
            {"page=1e3", "invalid digit found in string"},
            {"page=9223372036854775808", "number too large to fit in target type"},
            {"page=99999999999999999999x", "number too large to fit in target type"},
            {"page=-9223372036854775809", "number too small to fit in target type"},
            {"all=1", "provided string was not `true` or `false`"},
            {"all=TRUE", "provided string was not `true` or `false`"},
            {"all", "provided string was not `true` or `false`"},
            {"page=1&page=2", "duplicate field `page`"},
            {"p%61ge=1&page=2", "duplicate field `page`"},
            {"page=x&page=2", "invalid digit found in string"},
            {"search=&search=", "duplicate field `search`"},
        },
        query_outcome<MasterListQuery>);
    // An absent required member is refused by name, whether the query is empty or holds other
    // members.
    run_cases({{"", "missing field `tax_code`"},
               {"exclude_id=1", "missing field `tax_code`"},
               {"tax_code=1&tax_code=2", "duplicate field `tax_code`"}},
              query_outcome<TaxCodeCheckQuery>);
    run_cases({{"confirm_negative_balance=yes", "provided string was not `true` or `false`"}},
              query_outcome<ConfirmQuery>);
    // Infinity, NaN and a number beyond the range of a double share one reason with malformed
    // text. For an unsigned member the minus itself is the invalid digit, so even -0 is refused; a
    // signed member reports a number below its range as too small.
    run_cases(
        {
            {"rate=", "cannot parse float from empty string"},
            {"rate=abc", "invalid float literal"},
            {"rate=1e", "invalid float literal"},
            {"rate=.", "invalid float literal"},
            {"rate=1.5.2", "invalid float literal"},
            {"rate=inf", "invalid float literal"},
            {"rate=NaN", "invalid float literal"},
            {"rate=1e400", "invalid float literal"},
            {"rate=1.5", "ok"},
            {"count=-1", "invalid digit found in string"},
            {"count=-0", "invalid digit found in string"},
            {"count=4294967296", "number too large to fit in target type"},
            {"count=4294967295", "ok"},
            {"small=2147483648", "number too large to fit in target type"},
            {"small=-2147483649", "number too small to fit in target type"},
            {"small=-2147483648", "ok"},
        },
        query_outcome<RateQuery>);

    // Digits may be missing on one side of the point: -.5e1 is -0.5 times 10, so -5.0, and "5." is
    // 5.0. A point alone is refused.
    auto r = decode_query<RateQuery>("rate=-.5e1&count=+5");
    EXPECT_EQ(r.rate, -5.0);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(decode_query<RateQuery>("rate=5.").rate, 5.0);
    // As in a body, a number too small for a double becomes zero.
    EXPECT_EQ(decode_query<RateQuery>("rate=1e-400").rate, 0.0);
}

// Holds text in each place the codec can meet it: required, optional, in a list and inside a
// generic value, beside two password members that are kept as sent.
struct ComposedTexts {
    std::string name;
    std::optional<std::string> code;
    std::vector<std::string> units;
    std::optional<std::string> password;
    std::optional<std::string> new_password;
    boost::json::value cells;
};
MERVANE_RECORD(ComposedTexts, (name, code, units, password, new_password, cells))

// Every text of a body is read composed (NFC), whichever way the keyboard
// wrote it; a password is read byte for byte, as it was hashed.
TEST(JsonDecode, ReadsEveryTextComposedButPasswords) {
    // The circumflex comes first and the dot below second. Composing has to put the marks in
    // canonical order, dot first, before they join the letter into the single character of nfc, so
    // simply merging neighbours would not be enough.
    const std::string nfd = "Ho\xcc\x82\xcc\xa3p";  // "Hộp", letter and marks apart
    const std::string nfc = "H\xe1\xbb\x99p";
    // Built by joining so that the decomposed bytes stand unescaped in each place; "Lon" has
    // nothing to compose and must come through unchanged.
    const std::string body = R"({"name":")" + nfd + R"(","code":")" + nfd + R"(","units":[")" + nfd +
                             R"(","Lon"],"password":")" + nfd + R"(","new_password":")" + nfd +
                             R"(","cells":{"group":")" + nfd + R"(","n":[")" + nfd + R"("]}})";
    // Run with and without bounds, because composing must not depend on that option.
    for (const bool bound : {false, true}) {
        const auto r = decode_json<ComposedTexts>(body, {.bound_figures = bound});
        EXPECT_EQ(r.name, nfc);
        EXPECT_EQ(r.code, nfc);
        EXPECT_EQ(r.units, (std::vector<std::string>{nfc, "Lon"}));
        // Equal to the decomposed form: composing a password would change its bytes and so the
        // hash computed from it.
        EXPECT_EQ(r.password, nfd);
        EXPECT_EQ(r.new_password, nfd);
        // The generic value is composed at depth as well, both as a member and as a list element.
        EXPECT_EQ(r.cells.at("group").as_string(), nfc);
        EXPECT_EQ(r.cells.at("n").as_array().at(0).as_string(), nfc);
    }
}

// A code's bound counts the characters stored: 50 decomposed letters with a
// mark each are 100 code points and fit, as the 50 composed ones do.
TEST(JsonDecode, BoundsACodeByItsComposedLength) {
    std::string nfd;
    // Each round adds three bytes and two code points, so the text sent has 150 bytes and 100 code
    // points.
    for (int i = 0; i < 50; ++i) nfd += "a\xcc\x81";
    // The size counts bytes: each composed letter takes two, so 50 letters give 100. The text is
    // accepted because 50 characters fit the bound on code.
    EXPECT_EQ(decode_json<ComposedTexts>(R"({"name":"x","code":")" + nfd + R"(","units":[],"cells":null})",
                                         {.bound_figures = true})
                  .code->size(),
              100U);
    // One more letter makes 51 composed characters and passes the bound, which has an error type
    // of its own beside the one for figures.
    EXPECT_THROW(decode_json<ComposedTexts>(R"({"name":"x","code":")" + nfd + R"(a","units":[],"cells":null})",
                                            {.bound_figures = true}),
                 JsonTextBoundError);
}

// A query text is composed as a body's is, after bytes that are not UTF-8 became U+FFFD.
TEST(QueryDecode, ReadsTextsComposed) {
    // The escapes are decoded to bytes before composing, so marks sent as %CC%82 and %CC%A3 join
    // the letter before them, and the plus becomes a space.
    EXPECT_EQ(decode_query<MasterListQuery>("search=Ho%CC%82%CC%A3p+Lon").search, "H\xe1\xbb\x99p Lon");
    // Text that is composed already stays as it is, so both spellings find the same entries.
    EXPECT_EQ(decode_query<MasterListQuery>("search=H%E1%BB%99p").search, "H\xe1\xbb\x99p");
    // The bad byte is replaced by U+FFFD and does not keep the letter and mark before it from
    // being composed.
    EXPECT_EQ(decode_query<MasterListQuery>("search=a%CC%81%FF").search, "\xc3\xa1\xef\xbf\xbd");
}

}  // namespace mervane::core::codec_test
