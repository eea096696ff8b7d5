/*
 * Checks password hashing, verifying and the length rule with real Argon2 runs. Texts to verify
 * come from hash_password or from other_hash, which calls the Argon2 library directly with a
 * chosen variant and costs. The cost table puts chosen parameters before a real salt and hash,
 * then reads argon2_runs around verify_password to see that a refusal did no hashing.
 */
#include "auth/password_hash.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::auth {
namespace {

// Memory m is in KiB. The null raw-hash pointer asks for the encoded text alone, and the fixed
// salt makes that text repeatable.
std::string other_hash(argon2_type type, uint32_t t, uint32_t m, std::string_view pw, uint32_t lanes = 1) {
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string out(200, '\0');
    EXPECT_EQ(argon2_hash(t, m, lanes, pw.data(), pw.size(), salt, 16, nullptr, 32, out.data(), out.size(), type,
                          ARGON2_VERSION_13),
              ARGON2_OK);
    // The library ends its text with a NUL; without the cut, the unused rest of the 200 characters
    // would stay in it.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

TEST(PasswordHash, NewHashIsArgon2idPhcWithTheFixedCostsAndFreshSalt) {
    auto a = hash_password("mật khẩu 1");
    auto b = hash_password("mật khẩu 1");
    // 97 is 31 for the prefix checked below, 22 for a 16-byte salt, 1 for the separator and 43 for
    // a 32-byte hash, both in unpadded base64.
    EXPECT_EQ(a.size(), 97u);
    EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(verify_password("mật khẩu 1", a));
    EXPECT_TRUE(verify_password("mật khẩu 1", b));
    EXPECT_FALSE(verify_password("mật khẩu 1 ", a));
    EXPECT_FALSE(verify_password("", a));
    EXPECT_EQ(hash_password("").size(), 97u);
}

TEST(PasswordHash, StoredTextDecidesVariantAndCosts) {
    EXPECT_TRUE(verify_password("secret", other_hash(Argon2_i, 3, 4096, "secret")));
    EXPECT_TRUE(verify_password("secret", other_hash(Argon2_d, 1, 8192, "secret")));
    EXPECT_FALSE(verify_password("Secret", other_hash(Argon2_i, 3, 4096, "secret")));
    // Text without the version field must be read as version 19: the hash was computed with it,
    // and another version would give another result.
    auto without_version = hash_password("secret");
    without_version.erase(without_version.find("$v=19"), 5);
    EXPECT_TRUE(verify_password("secret", without_version));
}

TEST(PasswordHash, UnparseableTextFailsOtherAlgorithmIsFalse) {
    for (const char* bad : {"", "plain text", "argon2id", "$", "$argon2id$v=19$m=19456,t=2,p=1$!!!$abc", "$ARGON$x"}) {
        SCOPED_TRACE(bad);
        try {
            verify_password("secret", bad);
            ADD_FAILURE() << "no failure";
        } catch (const PasswordHashFailure& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Invalid password hash: ")) << e.what();
        }
    }
    EXPECT_FALSE(verify_password("secret", "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo"));
    EXPECT_FALSE(verify_password("secret", "$argon2id$v=17$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA"));
}

// A stored text may ask for any cost; one asking more than the ceiling (its
// memory, or its memory times its passes) is a wrong password at once, with no hash run, and one at the ceiling
// verifies.
TEST(PasswordHash, StoredCostAboveTheCeilingIsRefusedWithoutHashing) {
    const std::string real = hash_password("secret");
    const std::string tail = real.substr(real.find('$', std::string("$argon2id$v=19$").size()));  // $salt$hash
    struct Case {
        std::string params;
        bool payable;
    };
    // Refused and accepted rows meet at the limits: memory 4 * 19456 = 77824 KiB, memory times
    // passes 4 * 19456 * 2 = 155648, and 4 lanes. So 38912 * 4 = 155648 is accepted while 38913 *
    // 4 = 155652 is not, and 8 * 19457 = 155656 is refused for its passes despite the tiny memory.
    const Case cases[] = {
        {"m=19456,t=4294967295,p=1", false},
        {"m=4294967295,t=2,p=1", false},
        {"m=19456,t=2,p=16777215", false},
        {"m=19456,t=99999999999999999999999,p=1", false},
        {"m=77825,t=2,p=1", false},
        {"m=19456,t=9,p=1", false},
        {"m=19456,t=2,p=5", false},
        // Each cost within four times the own, the work sixteen times.
        {"m=77824,t=8,p=4", false},
        {"m=38913,t=4,p=1", false},
        {"m=8,t=19457,p=1", false},
        {"m=38912,t=4,p=4", true},
        {"m=77824,t=2,p=1", true},
        {"m=19456,t=8,p=1", true},
        {"m=19456,t=2,p=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        const std::string stored = "$argon2id$v=19$" + c.params + tail;
        EXPECT_EQ(stored_hash_payable(stored), c.payable);
        // The spliced tail was computed with m=19456,t=2,p=1 and cannot match under other costs,
        // so accepted rows stop at the verdict; the hashes after the loop are verified for real.
        if (c.payable) continue;
        const auto runs = argon2_runs();
        EXPECT_FALSE(verify_password("secret", stored));
        EXPECT_FALSE(verify_password("secret", stored));  // logged once, refused every time
        EXPECT_EQ(argon2_runs(), runs);
    }
    EXPECT_TRUE(verify_password("secret", other_hash(Argon2_id, 8, 4096, "secret", 4)));
    EXPECT_TRUE(verify_password("secret", other_hash(Argon2_id, 1, 77824, "secret")));
}

TEST(PasswordRule, CountsCodePoints) {
    struct Case {
        const char* password;
        bool ok;
    };
    // "ệệệ" is 3 code points but 9 bytes in UTF-8, so a count of bytes would accept it. Six spaces
    // pass: blanks count like other characters.
    const Case cases[] = {{"abcde", false}, {"abcdef", true}, {"", false},   {"      ", true},
                          {"ắằẳẵặ", false}, {"ắằẳẵặạ", true}, {"ệệệ", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.password);
        if (c.ok) {
            EXPECT_NO_THROW(validate_password_length(c.password));
            continue;
        }
        try {
            validate_password_length(c.password);
            ADD_FAILURE();
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_EQ(e.message(), "Mật khẩu phải có ít nhất 6 ký tự");
        }
    }
}

}  // namespace
}  // namespace mervane::auth
