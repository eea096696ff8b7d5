#include "auth/password_hash.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

#include "core/failure.hpp"

namespace mervane::auth {
namespace {

// A PHC string made by the hasher library itself with other settings, as an
// older release or another tool would have stored it.
std::string foreign_hash(argon2_type type, std::uint32_t t, std::uint32_t m, std::uint32_t p,
                         const std::string& password) {
    const std::string salt = "salt-of-16-bytes";
    std::string out(argon2_encodedlen(t, m, p, salt.size(), 24, type), '\0');
    int rc = argon2_hash(t, m, p, password.data(), password.size(), salt.data(), salt.size(), nullptr, 24, out.data(),
                         out.size(), type, ARGON2_VERSION_13);
    EXPECT_EQ(rc, ARGON2_OK);
    out.resize(out.find('\0'));
    return out;
}

TEST(PasswordHash, NewHashesCarryTheFixedParameters) {
    for (std::string password : {"", "matkhau", "Mật khẩu có dấu 🔑"}) {
        SCOPED_TRACE(password);
        const std::string a = hash_password(password);
        const std::string b = hash_password(password);
        EXPECT_EQ(a.size(), 97u);
        EXPECT_EQ(a.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << a;
        EXPECT_NE(a, b);  // fresh salt each time
        EXPECT_TRUE(verify_password(password, a));
        EXPECT_TRUE(verify_password(password, b));
        EXPECT_FALSE(verify_password(password + "x", a));
    }
}

TEST(PasswordHash, StoredHashesOfOtherVariantsAndCostsVerify) {
    struct Case {
        const char* name;
        std::string phc;
    };
    const Case cases[] = {
        {"argon2i", foreign_hash(Argon2_i, 3, 4096, 1, "bí mật")},
        {"argon2d", foreign_hash(Argon2_d, 1, 8192, 2, "bí mật")},
        {"argon2id, other costs", foreign_hash(Argon2_id, 1, 1024, 1, "bí mật")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(verify_password("bí mật", c.phc)) << c.phc;
        EXPECT_FALSE(verify_password("bi mat", c.phc));
    }
    // Without a version field the string means version 19.
    std::string without_version = foreign_hash(Argon2_id, 1, 1024, 1, "pw");
    without_version.erase(without_version.find("$v=19"), 5);
    EXPECT_TRUE(verify_password("pw", without_version)) << without_version;
}

TEST(PasswordHash, AnythingButAMatchingArgon2StringIsFalse) {
    const std::string good = foreign_hash(Argon2_id, 1, 1024, 1, "pw");
    const std::string tail = good.substr(good.find("$m="));
    const char* const cases[] = {
        "",
        "plain text",
        "$argon2id",
        "$argon2id$v=19$m=1024,t=1,p=1$c2FsdA",           // no hash
        "$argon2id$v=19$m=1024,t=1,p=1$!!!!$!!!!",        // not base64
        "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$aGFzaGhhc2g",  // another algorithm
    };
    for (const char* phc : cases) {
        SCOPED_TRACE(phc);
        EXPECT_FALSE(verify_password("pw", phc));
    }
    for (const std::string& phc : {"$argon2id$v=18" + tail, "$argon2id$v=19$m=1024,t=0,p=1" +
                                                              tail.substr(tail.find('$', 1)),
                                   "$argon2x$v=19" + tail}) {
        SCOPED_TRACE(phc);
        EXPECT_FALSE(verify_password("pw", phc));
    }
}

}  // namespace
}  // namespace mervane::auth
