/*
 * Issues and checks HS256 tokens and computes SHA-256 digests in hex. Issuing fills a Claims,
 * writes it as JSON, and joins header, payload and signature, each in base64url, with dots.
 * Checking goes the other way in a fixed order: split, header, signature, and only then the
 * payload and its expiry, so claims are not parsed before the signature matches. Refused tokens
 * and failed signing both surface as TokenFailure, with the cause nested when signing. The shared
 * state is the atomic fixed_now, which replaces the system clock for the overloads that take no
 * time.
 */
#include "auth/tokens.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <boost/json/value.hpp>
#include <chrono>
#include <limits>
#include <vector>
#include <memory>
#include <fstream>
#include <optional>

#include "platform/core/json_codec.hpp"

namespace mervane::auth {

namespace {

struct JwtHeader {
    std::optional<std::string> typ;
    std::string alg;
};
MERVANE_RECORD(JwtHeader, (typ, alg))

// What a payload may hold when read back: `jti` may be missing (read as empty)
// and an audience, which no token of ours carries, must make it fail.
struct PayloadRecord {
    std::string sub;
    std::string email;
    std::string role;
    std::int64_t exp = 0;
    std::int64_t iat = 0;
    std::string token_type;
    std::optional<std::string> jti;
    // Two levels can tell a missing member from a null one; decode_jwt refuses as soon as the
    // outer one is set.
    std::optional<std::optional<boost::json::value>> aud;
};
MERVANE_RECORD(PayloadRecord, (sub, email, role, exp, iat, token_type, jti, aud))

constexpr std::string_view kHeaderJson = R"({"typ":"JWT","alg":"HS256"})";
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each 3 bytes become 4 characters; a rest of 1 or 2 bytes becomes 2 or 3 characters with no
// padding, so 32 bytes give 43.
std::string base64url(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
        out += kB64Url[v & 63];
    }
    // The missing low bits are zeros: the single byte 0xFF gives 63 and 48, written "_w".
    if (bytes.size() - i == 1) {
        unsigned v = b(i) << 16;
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        unsigned v = (b(i) << 16) | (b(i + 1) << 8);
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
    }
    return out;
}

int b64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Strict: no padding, no stray characters, and the unused low bits of the last
// character must be zero, so one byte string has exactly one encoding.
std::optional<std::string> unbase64url(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64url_value(c);
        if (v < 0) return std::nullopt;
        // Bytes already written stay in the upper bits and may fall off the top; that does no
        // harm, as at most the lowest 12 bits are still pending.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // "_w" leaves four zero bits and decodes to 0xFF; "_x" ends in 49, leaves 0001 and is refused.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string hmac_sha256(Key key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned len = 0;
    // An empty key is still a key to HMAC; OpenSSL wants a non-null pointer.
    static const unsigned char empty = 0;
    const unsigned char* k = key.empty() ? &empty : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), mac.data(), &len))
        throw TokenFailure("HMAC-SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(mac.data()), len);
}

// 16 random bytes as 32 hex digits. This id is what makes two tokens with equal claims and the
// same second differ, so a failing generator stops the issue.
std::string random_jti() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw TokenFailure("no random bytes for the token id");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

[[noreturn]] void invalid(std::string_view why) { throw TokenFailure("Invalid token: " + std::string(why)); }

}  // namespace

namespace {
// Marks that no time is fixed, so this one value cannot itself serve as a fixed time.
constexpr std::int64_t kSystemClock = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> fixed_now{kSystemClock};
}  // namespace

void set_fixed_now(std::optional<std::int64_t> t) { fixed_now.store(t.value_or(kSystemClock)); }

std::int64_t unix_now() {
    using namespace std::chrono;
    // One load serves both the test and the result, so a change in between cannot return the
    // marker.
    if (auto t = fixed_now.load(); t != kSystemClock) return t;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string encode_jwt(Key key, const Claims& claims) {
    try {
        std::string text = base64url(kHeaderJson) + "." + base64url(core::encode_json(claims));
        std::string sig = hmac_sha256(key, text);
        return text + "." + base64url(sig);
    } catch (...) {
        std::throw_with_nested(TokenFailure("Failed to sign JWT"));
    }
}

std::string create_token_at(Key key, std::string_view user_id, std::string_view email, std::string_view role,
                            std::string_view token_type, std::int64_t now) {
    // Every type other than "access" gets the refresh lifetime.
    const std::int64_t lifetime = token_type == "access" ? kAccessLifetime : kRefreshLifetime;
    Claims c;
    c.sub = user_id;
    c.email = email;
    c.role = role;
    c.iat = now;
    // When now plus the lifetime exceeds the largest 64-bit value, issuing fails here instead of
    // wrapping to an expiry in the past.
    if (__builtin_add_overflow(now, lifetime, &c.exp)) throw TokenFailure("Failed to sign JWT");
    c.token_type = token_type;
    try {
        c.jti = random_jti();
    } catch (...) {
        std::throw_with_nested(TokenFailure("Failed to sign JWT"));
    }
    return encode_jwt(key, c);
}

std::string create_access_token(Key key, std::string_view user_id, std::string_view email, std::string_view role) {
    return create_token_at(key, user_id, email, role, "access", unix_now());
}

std::string create_refresh_token(Key key, std::string_view user_id, std::string_view email, std::string_view role) {
    return create_token_at(key, user_id, email, role, "refresh", unix_now());
}

Claims decode_jwt(Key key, std::string_view token, std::int64_t now) {
    auto d1 = token.find('.');
    // With no first dot, d1 + 1 would wrap to 0 and search from the start, so npos is passed on as
    // it is.
    auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
        invalid("not three dot-separated parts");
    auto header_bytes = unbase64url(token.substr(0, d1));
    if (!header_bytes) invalid("header is not base64url");
    JwtHeader header;
    try {
        header = core::decode_json<JwtHeader>(*header_bytes);
    } catch (const std::exception& e) {
        invalid(std::string("bad header: ") + e.what());
    }
    // Only our own algorithm: a header naming "none", a public-key algorithm or
    // another HMAC size must never pick how we check the signature.
    if (header.alg != "HS256") invalid("algorithm not accepted");

    auto signature = unbase64url(token.substr(d2 + 1));
    if (!signature) invalid("signature is not base64url");
    // The signature covers the text as received, up to the second dot; re-encoding the JSON could
    // give other bytes.
    std::string expected = hmac_sha256(key, token.substr(0, d2));
    // CRYPTO_memcmp reads the same count from both buffers, so the lengths must be compared first;
    // its time does not depend on where the bytes differ.
    if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        invalid("signature does not match");

    auto payload_bytes = unbase64url(token.substr(d1 + 1, d2 - d1 - 1));
    if (!payload_bytes) invalid("payload is not base64url");
    PayloadRecord p;
    try {
        p = core::decode_json<PayloadRecord>(*payload_bytes);
    } catch (const std::exception& e) {
        invalid(std::string("bad claims: ") + e.what());
    }
    if (p.aud) invalid("audience not accepted");
    // exp + leeway must be representable: a far-future expiry is refused, not wrapped.
    std::int64_t last_second = 0;
    if (__builtin_add_overflow(p.exp, kExpiryLeeway, &last_second)) invalid("expiry out of range");
    // The last second itself is still accepted: exp 1000 with a leeway of 60 passes at 1060 and
    // fails at 1061. iat is not checked against now.
    if (last_second < now) invalid("expired");
    return Claims{std::move(p.sub),        std::move(p.email),           std::move(p.role), p.exp, p.iat,
                  std::move(p.token_type), p.jti.value_or(std::string())};
}

Claims decode_jwt(Key key, std::string_view token) { return decode_jwt(key, token, unix_now()); }

Claims verify_access_token(Key key, std::string_view token, std::int64_t now) {
    // Signature and expiry are settled first, so an expired refresh token is reported as invalid,
    // not as the wrong type.
    Claims c = decode_jwt(key, token, now);
    if (c.token_type != "access") throw TokenFailure("Not an access token");
    return c;
}

Claims verify_access_token(Key key, std::string_view token) { return verify_access_token(key, token, unix_now()); }

namespace {
std::string hex_of_digest(const unsigned char* d, std::size_t n) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}
}  // namespace

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
    return hex_of_digest(d.data(), d.size());
}

std::optional<std::string> sha256_hex_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<char> buf(1 << 16);
    // A short last read sets the fail bit, yet its bytes count, so gcount decides: 100000 bytes
    // come as 65536 and then 34464. An empty file gives the digest of no bytes.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(in.gcount())) != 1)
            return std::nullopt;
    }
    // End of file also sets the fail bit, so bad() is what marks a real read error; a digest of
    // half a file must not be returned.
    if (in.bad()) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), d.data(), &n) != 1) return std::nullopt;
    return hex_of_digest(d.data(), n);
}

}  // namespace mervane::auth
