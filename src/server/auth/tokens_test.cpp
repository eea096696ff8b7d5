/*
 * Checks tokens at fixed instants, with no use of the system clock. Valid tokens come from
 * create_token_at; those the program would not issue come from forge, which signs any header and
 * payload text, so a refusal can be traced to the rule in question and not to a bad signature. The
 * refusal table runs its cases through verify_access_token at one time and compares the failure
 * texts.
 */
#include "auth/tokens.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <limits>
#include <vector>

namespace mervane::auth {
namespace {

const std::vector<unsigned char> kKey(32, 0x5a);
const std::vector<unsigned char> kOtherKey(32, 0x5b);
constexpr std::int64_t kTokenNow = 1'800'000'000;

std::string b64url(std::string_view s) {
    static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : s) {
        acc = (acc << 8) | c;
        bits += 8;
        // One byte can complete two characters: 4 bits left over plus 8 make 12.
        while (bits >= 6) {
            bits -= 6;
            out += a[(acc >> bits) & 63];
        }
    }
    // The 2 or 4 bits left are moved to the top of the last character, leaving zeros below, which
    // the strict decoder requires.
    if (bits > 0) out += a[(acc << (6 - bits)) & 63];
    return out;
}

// A token with any header and payload, signed with HMAC of the given digest.
std::string forge(std::string_view header, std::string_view payload, const EVP_MD* md = EVP_sha256(),
                  const std::vector<unsigned char>& key = kKey) {
    std::string text = b64url(header) + "." + b64url(payload);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // len follows the digest, 32 bytes for SHA-256 and 64 for SHA-512, so the HS512 case carries a
    // signature that is right for its own header.
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         mac, &len);
    return text + "." + b64url(std::string(reinterpret_cast<char*>(mac), len));
}

// extra lands just before the closing brace, so a non-empty one must start with a comma, as in
// ,"aud":"x".
std::string payload(std::int64_t exp, std::string_view extra = "", std::string_view type = "access") {
    return R"({"sub":"u1","email":"a@b","role":"owner","exp":)" + std::to_string(exp) + R"(,"iat":)" +
           std::to_string(kTokenNow) + R"(,"token_type":")" + std::string(type) +
           R"(","jti":"00112233445566778899aabbccddeeff")" + std::string(extra) + "}";
}

constexpr std::string_view kHs256 = R"({"typ":"JWT","alg":"HS256"})";

TEST(Tokens, AccessTokenLivesItsLifetimePlusTheLeewayAndNotASecondMore) {
    auto access = create_token_at(kKey, "u1", "a@b", "owner", "access", kTokenNow);
    // 900 seconds of life plus 60 of leeway make 960 the last second accepted; exp itself does not
    // include the leeway.
    EXPECT_EQ(verify_access_token(kKey, access, kTokenNow + 960).exp, kTokenNow + 900);
    EXPECT_THROW(verify_access_token(kKey, access, kTokenNow + 961), TokenFailure);
    auto refresh = create_token_at(kKey, "u1", "a@b", "owner", "refresh", kTokenNow);
    EXPECT_EQ(decode_jwt(kKey, refresh, kTokenNow + 2'592'060).exp, kTokenNow + 2'592'000);
    EXPECT_THROW(decode_jwt(kKey, refresh, kTokenNow + 2'592'061), TokenFailure);
}

TEST(Tokens, IssuedTokenHasTheFixedHeaderAndClaimsInOrder) {
    auto t = create_token_at(kKey, "u1", "a@b", "owner", "access", kTokenNow);
    EXPECT_EQ(t.substr(0, t.find('.')), b64url(kHs256));
    // The jti is random, so the token is first decoded to learn it. With it the expected token can
    // be rebuilt and, HMAC being deterministic, compared whole, signature included.
    auto c = decode_jwt(kKey, t, kTokenNow);
    EXPECT_EQ(c.sub, "u1");
    EXPECT_EQ(c.email, "a@b");
    EXPECT_EQ(c.role, "owner");
    EXPECT_EQ(c.iat, kTokenNow);
    EXPECT_EQ(c.token_type, "access");
    ASSERT_EQ(c.jti.size(), 32u);
    EXPECT_EQ(c.jti.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The payload is the claims in declaration order, compact.
    EXPECT_EQ(forge(kHs256, R"({"sub":"u1","email":"a@b","role":"owner","exp":)" + std::to_string(kTokenNow + 900) +
                                R"(,"iat":)" + std::to_string(kTokenNow) + R"(,"token_type":"access","jti":")" + c.jti +
                                R"("})"),
              t);
}

TEST(Tokens, RefusedTokensTable) {
    const std::int64_t now = kTokenNow;
    struct Case {
        const char* what;
        std::string token;
        const char* text;  // exact text or the required prefix
    };
    auto good = create_token_at(kKey, "u1", "a@b", "owner", "access", kTokenNow);
    auto flip_last = good;
    // 43 characters hold the 256 signature bits, so the last one carries 4 bits and two zeros.
    // Changed to A, it decodes to a signature that does not match; A changed to B sets a spare bit
    // and is refused as base64url.
    flip_last.back() = flip_last.back() == 'A' ? 'B' : 'A';
    // Some rows fail before signatures are compared: "truncated" leaves 43 - 10 = 33 signature
    // characters, a length base64url cannot have, and "alg none" stops at the algorithm. "expired"
    // misses by one second, as -61 + 60 is below zero. "twice sub" cuts the opening brace off
    // payload() to put another sub in front. An exp at the integer limit is refused because adding
    // the leeway overflows.
    const Case cases[] = {
        {"empty", "", "Invalid token: "},
        {"garbled", "not a token", "Invalid token: "},
        {"truncated", good.substr(0, good.size() - 10), "Invalid token: "},
        {"two parts", good.substr(0, good.rfind('.')), "Invalid token: "},
        {"four parts", good + ".x", "Invalid token: "},
        {"padding", good + "=", "Invalid token: "},
        {"wrong signature", flip_last, "Invalid token: "},
        {"other key", create_token_at(kOtherKey, "u1", "a@b", "owner", "access", kTokenNow), "Invalid token: "},
        {"alg none", b64url(R"({"alg":"none"})") + "." + b64url(payload(kTokenNow + 900)) + ".", "Invalid token: "},
        {"alg RS256", forge(R"({"typ":"JWT","alg":"RS256"})", payload(kTokenNow + 900)), "Invalid token: "},
        {"alg HS512 well signed", forge(R"({"typ":"JWT","alg":"HS512"})", payload(kTokenNow + 900), EVP_sha512()),
         "Invalid token: "},
        {"header not an object", forge(R"("HS256")", payload(kTokenNow + 900)), "Invalid token: "},
        {"header without alg", forge(R"({"typ":"JWT"})", payload(kTokenNow + 900)), "Invalid token: "},
        {"expired", forge(kHs256, payload(kTokenNow - 61)), "Invalid token: "},
        {"audience", forge(kHs256, payload(kTokenNow + 900, R"(,"aud":"x")")), "Invalid token: "},
        {"no iat",
         forge(kHs256, R"({"sub":"u1","email":"a","role":"r","exp":)" + std::to_string(kTokenNow + 9) +
                           R"(,"token_type":"access"})"),
         "Invalid token: "},
        {"no email", forge(kHs256, R"({"sub":"u1","role":"r","exp":1,"iat":1,"token_type":"access"})"),
         "Invalid token: "},
        {"twice sub", forge(kHs256, R"({"sub":"u1",)" + payload(kTokenNow + 900).substr(1)), "Invalid token: "},
        {"exp as text", forge(kHs256, R"({"sub":"u1","email":"a","role":"r","exp":"9","iat":1,"token_type":"access"})"),
         "Invalid token: "},
        {"exp at the integer limit", forge(kHs256, payload(std::numeric_limits<std::int64_t>::max())),
         "Invalid token: "},
        {"exp beyond 64 bits",
         forge(kHs256,
               R"({"sub":"u1","email":"a","role":"r","exp":99999999999999999999,"iat":1,"token_type":"access"})"),
         "Invalid token: "},
        {"refresh as access", create_token_at(kKey, "u1", "a@b", "owner", "refresh", kTokenNow), "Not an access token"},
        {"type in other case", forge(kHs256, payload(kTokenNow + 900, "", "Access")), "Not an access token"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            verify_access_token(kKey, c.token, now);
            ADD_FAILURE() << "accepted";
        } catch (const TokenFailure& e) {
            std::string text = e.what();
            // A text ending in ": " is compared as a prefix, since the reason after it varies; any
            // other must match whole.
            if (std::string_view(c.text).ends_with(": "))
                EXPECT_TRUE(text.starts_with(c.text)) << text;
            else
                EXPECT_EQ(text, c.text);
        }
    }
}

TEST(Tokens, PayloadReadingRules) {
    auto no_jti = forge(kHs256, R"({"sub":"u1","email":"e","role":"r","exp":)" + std::to_string(kTokenNow + 9) +
                                    R"(,"iat":1,"token_type":"access"})");
    EXPECT_EQ(decode_jwt(kKey, no_jti, kTokenNow).jti, "");
    // Unknown members are ignored, and nbf is among them: a value far after kTokenNow does not
    // hold the token back.
    auto extra = forge(kHs256, payload(kTokenNow + 900, R"(,"nbf":99999999999,"x":[1,2])"));
    EXPECT_EQ(decode_jwt(kKey, extra, kTokenNow).sub, "u1");
}

TEST(Tokens, SameSecondTokensDifferAndDigestIsStandardSha256) {
    // All inputs are equal, time included, so only the random jti can make the two tokens and
    // their digests differ.
    auto a = create_token_at(kKey, "u1", "e", "r", "refresh", kTokenNow);
    auto b = create_token_at(kKey, "u1", "e", "r", "refresh", kTokenNow);
    EXPECT_NE(a, b);
    EXPECT_NE(sha256_hex(a), sha256_hex(b));
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace mervane::auth
