#include "auth/password_hash.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.hpp"

namespace mervane::auth {
namespace {

constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

[[noreturn]] void hash_failed(std::string_view reason) {
    throw core::Failure("Failed to hash password: " + std::string(reason));
}

// Unpadded standard base64, as PHC strings write salts and hashes.
std::optional<std::vector<std::uint8_t>> decode_b64(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

struct Phc {
    std::string_view id;
    std::optional<std::uint32_t> version;
    std::optional<std::uint32_t> m, t, p;
    std::vector<std::uint8_t> data;  // associated data
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
    bool unknown_param = false;
};

bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// "$id[$v=N][$name=value,...]$salt$hash". Nothing for a text that is no PHC
// string with a salt and a hash.
std::optional<Phc> parse_phc(std::string_view text) {
    if (text.empty() || text[0] != '$') return std::nullopt;
    auto fields = split(text.substr(1), '$');
    Phc phc;
    std::size_t i = 0;
    phc.id = fields[i++];
    if (!valid_id(phc.id)) return std::nullopt;
    if (i < fields.size() && fields[i].substr(0, 2) == "v=") {
        phc.version = decimal_u32(fields[i].substr(2));
        if (!phc.version) return std::nullopt;
        ++i;
    }
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        for (auto item : split(fields[i], ',')) {
            auto eq = item.find('=');
            if (eq == std::string_view::npos || eq == 0) return std::nullopt;
            auto name = item.substr(0, eq);
            auto value = item.substr(eq + 1);
            if (value.empty()) return std::nullopt;
            if (name == "m" || name == "t" || name == "p") {
                auto n = decimal_u32(value);
                if (!n) return std::nullopt;
                (name == "m" ? phc.m : name == "t" ? phc.t : phc.p) = n;
            } else if (name == "data") {
                auto d = decode_b64(value);
                if (!d) return std::nullopt;
                phc.data = std::move(*d);
            } else if (name == "keyid") {
                // Names a secret key; no key is ever used, so nothing to look up.
                if (!decode_b64(value)) return std::nullopt;
            } else {
                phc.unknown_param = true;
            }
        }
        ++i;
    }
    if (fields.size() - i != 2) return std::nullopt;
    auto salt = decode_b64(fields[i]);
    auto hash = decode_b64(fields[i + 1]);
    if (!salt || !hash || salt->empty() || hash->empty()) return std::nullopt;
    phc.salt = std::move(*salt);
    phc.hash = std::move(*hash);
    return phc;
}

std::optional<argon2_type> argon2_variant(std::string_view id) {
    if (id == "argon2d") return Argon2_d;
    if (id == "argon2i") return Argon2_i;
    if (id == "argon2id") return Argon2_id;
    return std::nullopt;
}

}  // namespace

std::string hash_password(std::string_view password) {
    if (password.size() > std::numeric_limits<std::uint32_t>::max()) hash_failed("password too long");
    std::array<unsigned char, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) hash_failed("no random salt");
    std::string encoded(argon2_encodedlen(kTimeCost, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id), '\0');
    int rc = argon2id_hash_encoded(kTimeCost, kMemoryKib, kLanes, password.data(), password.size(), salt.data(),
                                   salt.size(), kHashBytes, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) hash_failed(argon2_error_message(rc));
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool verify_password(std::string_view password, std::string_view phc_text) {
    try {
        auto phc = parse_phc(phc_text);
        if (!phc || phc->unknown_param) return false;
        auto variant = argon2_variant(phc->id);
        if (!variant || !phc->m || !phc->t || !phc->p) return false;
        const std::uint32_t version = phc->version.value_or(ARGON2_VERSION_13);
        if (version != ARGON2_VERSION_10 && version != ARGON2_VERSION_13) return false;
        if (password.size() > std::numeric_limits<std::uint32_t>::max()) return false;

        std::vector<std::uint8_t> out(phc->hash.size());
        std::string pwd(password);
        argon2_context ctx{};
        ctx.out = out.data();
        ctx.outlen = static_cast<std::uint32_t>(out.size());
        ctx.pwd = reinterpret_cast<std::uint8_t*>(pwd.data());
        ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
        ctx.salt = phc->salt.data();
        ctx.saltlen = static_cast<std::uint32_t>(phc->salt.size());
        ctx.ad = phc->data.empty() ? nullptr : phc->data.data();
        ctx.adlen = static_cast<std::uint32_t>(phc->data.size());
        ctx.t_cost = *phc->t;
        ctx.m_cost = *phc->m;
        ctx.lanes = *phc->p;
        ctx.threads = 1;  // on the calling thread
        ctx.version = version;
        ctx.flags = ARGON2_DEFAULT_FLAGS;
        if (argon2_ctx(&ctx, *variant) != ARGON2_OK) return false;
        return CRYPTO_memcmp(out.data(), phc->hash.data(), out.size()) == 0;
    } catch (...) {
        return false;  // out of memory for the stored costs
    }
}

}  // namespace mervane::auth
