/*
 * Checks the cell readers, the code sequence and the units cell against worked examples, with no
 * database. The larger tests are tables: a loop runs each row and prints its input on failure, so
 * a new case is one more row. Where messages are expected the whole error list is compared, which
 * also pins their order and shows that nothing else was added.
 */
#include "ops/imports/import_cells.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "ops/imports/import_codes.hpp"
#include "ops/imports/product_import.hpp"
#include "platform/core/app_error.hpp"

namespace mervane::imports {
namespace {

// A cell as the browser sends it, written as JSON; "" for an absent cell.
Cell cell_of(std::string_view json) {
    // An empty string is not valid JSON, so it has to be caught before parsing. JSON null ends as
    // an absent cell too.
    if (json.empty()) return std::nullopt;
    auto v = boost::json::parse(json);
    if (v.is_null()) return std::nullopt;
    return v;
}

// The pairs show how the decimal mark is chosen: "1.234" is 1234 but "1.5" stays 1.5, and "0,500"
// is 500 because piece lengths decide. "Vnd 100" is refused since that mixed case is not among the
// erased tokens.
TEST(ImportCells, MoneyTexts) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1.234.567", 1234567},
        {"1,5", 1.5},
        {"1.234,56", 1234.56},
        {"1,234.56", 1234.56},
        {"1.234", 1234},
        {"1.5", 1.5},
        {"0,500", 500},
        {"-1.500", -1500},
        {"10%", 10},
        {"12%", 12},
        {"5 000 000 VNĐ", 5000000},
        {"1.000đ", 1000},
        {"1.500.000 ₫", 1500000},
        {"1,2,3", std::nullopt},
        {"Vnd 100", std::nullopt},
        {"1e3", 1000},
        {"1e400", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"+5", 5},
        {"\u00a012\u00a0", 12},
        {".", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_money_text(c.text), c.value) << c.text;
}

// Piece length matters as much as the characters: 1234 is too long for a first piece, 5 too short
// for a later one.
TEST(ImportCells, DigitGrouping) {
    EXPECT_TRUE(is_digit_grouped("1.234.567", '.'));
    EXPECT_TRUE(is_digit_grouped("-1.500", '.'));
    EXPECT_FALSE(is_digit_grouped("1234.567", '.'));
    EXPECT_FALSE(is_digit_grouped("1.5", '.'));
    EXPECT_FALSE(is_digit_grouped("1.23a", '.'));
    EXPECT_FALSE(is_digit_grouped("1234", '.')) << "one piece is no grouping";
}

// The doubles cover both paths: 12.0 and -0.0 go through an integer, while 1e15 is just outside
// the strict bound and uses shortest_decimal, as 1e-7 does. The last number is the largest
// unsigned 64-bit value, beyond a signed one.
TEST(ImportCells, CellText) {
    struct Case {
        const char* json;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"123456789", "123456789"},
        {"12.0", "12"},
        {"0.5", "0.5"},
        {"1e15", "1000000000000000"},
        {"1e-7", "0.0000001"},
        {"-3", "-3"},
        {"\"  Hà Nội \"", "Hà Nội"},
        {"\"   \"", std::nullopt},
        {"true", "true"},
        {"null", std::nullopt},
        {"", std::nullopt},
        {"[1,\"a\"]", "[1,\"a\"]"},
        {"{\"k\":1}", "{\"k\":1}"},
        {"-0.0", "0"},
        {"18446744073709551615", "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_text(cell_of(c.json)), c.text) << c.json;
}

// The calls share one list. The first four, among them a zero, an allowed negative and a blank,
// must leave it empty; the next three add one message each, in call order.
TEST(ImportCells, NumberCellsAndTheirMessages) {
    std::vector<std::string> errors;
    EXPECT_EQ(parse_number_cell(cell_of("\"1.500.000\""), "Hạn mức nợ", false, errors), 1500000);
    EXPECT_EQ(parse_number_cell(cell_of("0"), "Hạn mức nợ", false, errors), 0) << "zero is allowed";
    EXPECT_EQ(parse_number_cell(cell_of("-5"), "Nợ đầu kỳ", true, errors), -5);
    EXPECT_EQ(parse_number_cell(cell_of("\"  \""), "Giá bán", false, errors), std::nullopt);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(parse_number_cell(cell_of("-5"), "Số ngày nợ", false, errors), std::nullopt);
    EXPECT_EQ(parse_number_cell(cell_of("true"), "Giá bán", false, errors), std::nullopt);
    EXPECT_EQ(parse_number_cell(cell_of("\"abc\""), "Giá bán", false, errors), std::nullopt);
    EXPECT_EQ(errors, (std::vector<std::string>{"Số ngày nợ không được âm", "Giá bán: 'true' không phải số",
                                                "Giá bán: 'abc' không phải số"}));
}

// Empty braces mean no value or no offending text, so rows with both empty are blank cells. The
// text "2" is neither answer, and " Maybe " is quoted trimmed but in its own case.
TEST(ImportCells, YesNoWords) {
    struct Case {
        const char* json;
        std::optional<bool> value;
        std::optional<std::string> offending;
    };
    const Case cases[] = {
        {"\"X\"", true, {}},  {"\"✓\"", true, {}},    {"\"Có\"", true, {}},
        {"\"CÓ\"", true, {}}, {"\"Đúng\"", true, {}}, {"1", true, {}},
        {"true", true, {}},   {"\"ko\"", false, {}},  {"\"KHÔNG\"", false, {}},
        {"0", false, {}},     {"\"\"", {}, {}},       {"null", {}, {}},
        {"\"2\"", {}, "2"},   {"0.5", {}, "0.5"},     {"\" Maybe \"", {}, "Maybe"},
        {"[]", {}, "[]"},
    };
    for (const auto& c : cases) {
        auto r = parse_yes_no_cell(cell_of(c.json));
        EXPECT_EQ(r.value, c.value) << c.json;
        EXPECT_EQ(r.offending, c.offending) << c.json;
    }
    std::vector<std::string> errors;
    EXPECT_EQ(parse_yes_no_field(cell_of("\"abc\""), "Có hạn dùng", errors), std::nullopt);
    EXPECT_EQ(errors, std::vector<std::string>{"Có hạn dùng: 'abc' — ghi 'có' hoặc 'không'"});
}

// Serial 45366 is 45366 - 25569 = 19797 days after 1970, and times 86400 that is the constant.
// Serial 1 gives -25568 days, so a serial may fall before 1900 although the text 15/03/1899 is
// refused. 0 and 3000000 lie outside the accepted serials.
TEST(ImportCells, Dates) {
    constexpr std::int64_t k15Mar2024 = 1710460800;  // 2024-03-15 00:00 UTC
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
        std::optional<std::string> offending;
    };
    const Case cases[] = {
        {"\"15/03/2024\"", k15Mar2024, {}},
        {"\"15-03-2024\"", k15Mar2024, {}},
        {"\"15.03.2024\"", k15Mar2024, {}},
        {"\"2024-03-15\"", k15Mar2024, {}},
        {"\"2024/03/15\"", k15Mar2024, {}},
        {"\"15/3/2024 08:30\"", k15Mar2024, {}},
        {"45366", k15Mar2024, {}},
        {"45366.75", k15Mar2024, {}},
        {"1", -2209075200, {}},   // 31/12/1899
        {"60", -2203977600, {}},  // 28/02/1900
        {"\"5/3/24\"", {}, "5/3/24"},
        {"\"31/02/2024\"", {}, "31/02/2024"},
        {"\"15/03/1899\"", {}, "15/03/1899"},
        {"0", {}, "0"},
        {"3000000", {}, "3000000"},
        {"true", {}, "true"},
        {"\"\"", {}, {}},
    };
    for (const auto& c : cases) {
        auto r = parse_date_cell(cell_of(c.json));
        EXPECT_EQ(r.value, c.value) << c.json;
        EXPECT_EQ(r.offending, c.offending) << c.json;
    }
}

TEST(ImportCells, DuplicateMode) {
    EXPECT_EQ(parse_on_duplicate(std::nullopt), DuplicateMode::skip);
    EXPECT_EQ(parse_on_duplicate(""), DuplicateMode::skip);
    EXPECT_EQ(parse_on_duplicate("  update "), DuplicateMode::update);
    EXPECT_EQ(parse_on_duplicate("skip"), DuplicateMode::skip);
    // ADD_FAILURE fails the test when the call returns instead of throwing. The word is trimmed
    // but keeps its capital, which is what makes it invalid.
    try {
        parse_on_duplicate(" Update ");
        ADD_FAILURE();
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.message(), "on_duplicate không hợp lệ: 'Update' (skip | update)");
    }
}

// The proposed 6 is taken in lower case, so 7 comes out, then 8 is skipped for 9. A width of 3
// does not cut 1233. A proposal with nothing after the prefix, another prefix or letters for
// digits starts at 1.
TEST(ImportCodes, SequenceSkipsEveryTakenCodeInAnyCase) {
    ImportCodeSequence kh("KH", 6, "KH000006", {"kh000006", "kh000008"});
    EXPECT_EQ(kh.next(), "KH000007");
    EXPECT_EQ(kh.next(), "KH000009");
    EXPECT_EQ(kh.next(), "KH000010");
    ImportCodeSequence wide("NKH", 3, "NKH1233", {});
    EXPECT_EQ(wide.next(), "NKH1233");
    EXPECT_EQ(wide.next(), "NKH1234") << "a longer number is written in full";
    EXPECT_EQ(ImportCodeSequence("NKH", 3, "NKH", {}).next(), "NKH001");
    EXPECT_EQ(ImportCodeSequence("NKH", 3, "NSP004", {}).next(), "NKH001");
    EXPECT_EQ(ImportCodeSequence("NKH", 3, "NKHabc", {}).next(), "NKH001");
}

// A missing or blank price reads as none, and the line break and the empty entries between
// semicolons add nothing.
TEST(ImportUnitsCell, EntriesAndTheFirstFault) {
    std::vector<std::string> errors;
    auto entries = parse_units_cell("Thùng=24=250000; Lốc=6\r\n;;", "Cái", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Thùng");
    EXPECT_EQ(entries[0].factor, 24);
    EXPECT_EQ(entries[0].price, 250000);
    EXPECT_EQ(entries[1].name, "Lốc");
    EXPECT_EQ(entries[1].price, std::nullopt);
    EXPECT_EQ(parse_units_cell(" Thùng = 24 = ", "Cái", errors).at(0).price, std::nullopt);

    struct Case {
        const char* cell;
        const char* error;
    };
    const Case faults[] = {
        {"Thùng", "'Thùng' sai dạng — ghi Tên=hệ số hoặc Tên=hệ số=giá bán"},
        {"=24", "'=24' sai dạng — ghi Tên=hệ số hoặc Tên=hệ số=giá bán"},
        {"Thùng=24=1=2", "'Thùng=24=1=2' sai dạng — ghi Tên=hệ số hoặc Tên=hệ số=giá bán"},
        {"Thùng=0", "Hệ số quy đổi '0' của 'Thùng' phải là số > 0"},
        {"Thùng=abc", "Hệ số quy đổi 'abc' của 'Thùng' phải là số > 0"},
        {"Thùng=24=-5", "Giá bán '-5' của 'Thùng' không hợp lệ"},
        {"cái=1", "Đơn vị quy đổi 'cái' trùng đơn vị cơ sở"},
        {"Lốc=6; lốc=12; Thùng=0", "Đơn vị quy đổi 'lốc' bị lặp"},
    };
    // Each row gets a fresh list and expects exactly one message. The last row holds two faults, a
    // repeated unit and a zero factor, and just the first is reported.
    for (const auto& f : faults) {
        std::vector<std::string> errs;
        parse_units_cell(f.cell, "Cái", errs);
        EXPECT_EQ(errs, std::vector<std::string>{f.error}) << f.cell;
    }
}

}  // namespace
}  // namespace mervane::imports
