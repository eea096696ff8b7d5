#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace mervane::core {
namespace {

TEST(Utf8Lossy, ReplacesEachIllFormedSubpartOnce) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Cà phê", "Cà phê"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE1\xBA", r},                     // cut-off three-byte sequence: one replacement
        {"\xE1\xBA" "x", r + "x"},           // the ASCII byte after it survives
        {"\xC0\xAF", r + r},                 // overlong lead bytes are never valid
        {"\xED\xA0\x80", r + r + r},         // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mervane::core
