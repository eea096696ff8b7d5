#include "minisign.hpp"

#include <gtest/gtest.h>

#include "tests/support/minisign_test_key.hpp"

namespace mervane::desktop {
namespace {

using test::MinisignTestKey;

TEST(Minisign, PublicKeyFromTheBuildSettingIsTheTwoLineFileInBase64) {
    MinisignTestKey key;
    auto parsed = parse_minisign_public_key_base64(key.public_key_base64());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed->key_id.data()), 8), "\x11\x22\x33\x44\x55\x66\x77\x88");
    EXPECT_FALSE(parse_minisign_public_key_base64("not base64!"));
    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nRWQ=\n"));
}

TEST(Minisign, AcceptsPlainAndPrehashedSignaturesOfTheKey) {
    MinisignTestKey key;
    auto pk = *parse_minisign_public_key(key.public_key_file());
    EXPECT_EQ(verify_minisign(pk, "package bytes", key.sign_file("package bytes", true)), std::nullopt);
    EXPECT_EQ(verify_minisign(pk, "package bytes", key.sign_file("package bytes", false)), std::nullopt);
}

TEST(Minisign, RefusesEveryForgery) {
    MinisignTestKey key;
    MinisignTestKey other;  // same key id, other secret
    MinisignTestKey other_id("\x01\x02\x03\x04\x05\x06\x07\x08");
    auto pk = *parse_minisign_public_key(key.public_key_file());
    const std::string good = key.sign_file("package bytes");

    std::string swapped_comment = good;
    swapped_comment.replace(swapped_comment.find("file:mervane"), 12, "file:evilexe");

    struct Case {
        const char* what;
        std::string data, signature, reason;
    };
    const Case cases[] = {
        {"changed package", "package bytez", good, "chữ ký của gói không hợp lệ"},
        {"another secret key", "package bytes", other.sign_file("package bytes"), "chữ ký của gói không hợp lệ"},
        {"another key id", "package bytes", other_id.sign_file("package bytes"),
         "chữ ký không thuộc khoá của bản dựng này"},
        {"swapped trusted comment", "package bytes", swapped_comment, "chú thích tin cậy của chữ ký không hợp lệ"},
        {"empty signature", "package bytes", "", "chữ ký không đúng định dạng"},
        {"not a signature", "package bytes", "untrusted comment: x\n!!!!\ntrusted comment: y\nzz\n",
         "chữ ký không đúng định dạng"},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_minisign(pk, c.data, c.signature), c.reason) << c.what;
}

}  // namespace
}  // namespace mervane::desktop
