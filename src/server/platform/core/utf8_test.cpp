#include "platform/core/utf8.hpp"

#include "platform/core/hidden_code_points.hpp"

#include <gtest/gtest.h>

namespace mervane::core {
namespace {

TEST(Utf8Lossy, ReplacesEachIllFormedSubpartOnce) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Cà phê", "Cà phê"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE1\xBA", r},  // cut-off three-byte sequence: one replacement
        {"\xE1\xBA"
         "x",
         r + "x"},                            // the ASCII byte after it survives
        {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(HiddenCodePoints, BidiControlsGoEverythingElseStays) {
    struct Case {
        std::string in, bidi_out, control_out;
    };
    const Case cases[] = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe", "invoicefdp.exe"},
        {"\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", "", ""},
        // Neighbours of the ranges are ordinary text (U+2029 is a separator,
        // U+2065 unassigned, U+206A a deprecated format character).
        {"a\u2029b\u2065c\u206A\u200Dd", "a\u2029b\u2065c\u206A\u200Dd", "ab\u2065c\u206A\u200Dd"},
        {"Tab\tCR\rLF\n\x7F\u0085.", "Tab\tCR\rLF\n\x7F\u0085.", "TabCRLF."},
        {"Hà Nội — 東京 😀", "Hà Nội — 東京 😀", "Hà Nội — 東京 😀"},
        // Bytes that are no UTF-8 stay for the caller to deal with, and a
        // cut-off override is not an override.
        {"x\xE2\x80y\xFF\u202E", "x\xE2\x80y\xFF", "x\xE2\x80y\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_bidi_controls(c.in), c.bidi_out) << c.in;
        EXPECT_EQ(without_code_points(c.in, &is_hidden_or_control), c.control_out) << c.in;
    }
}

}  // namespace
}  // namespace mervane::core
