#pragma once
// A minisign key pair made fresh by a test, and signatures in minisign's file
// format, so the checks run against keys nobody ships.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "minisign.hpp"

namespace mervane::desktop::test {

class MinisignTestKey {
public:
    explicit MinisignTestKey(std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88") : key_id_(std::move(key_id)) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1)
            throw std::runtime_error("keygen failed");
        EVP_PKEY_CTX_free(ctx);
        key_.reset(key);
    }

    // The two-line public-key file, and the same as base64 (as a build carries it).
    std::string public_key_file() const {
        unsigned char pk[32];
        size_t len = sizeof pk;
        EVP_PKEY_get_raw_public_key(key_.get(), pk, &len);
        std::string raw = "Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), 32);
        return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
    }
    std::string public_key_base64() const { return base64_encode(public_key_file()); }

    // The .minisig text; `prehashed` signs the BLAKE2b-512 digest ("ED").
    std::string sign_file(std::string_view data, bool prehashed = true,
                          const std::string& trusted_comment = "timestamp:1700000000\tfile:mervane") const {
        std::string message(data);
        if (prehashed) {
            unsigned char d[64];
            unsigned int n = 0;
            EVP_Digest(data.data(), data.size(), d, &n, EVP_blake2b512(), nullptr);
            message.assign(reinterpret_cast<char*>(d), n);
        }
        std::string sig = sign(message);
        std::string line = (prehashed ? "ED" : "Ed") + key_id_ + sig;
        std::string global = sign(sig + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
               "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
    }

    // The .minisig of a release, as the update tool makes it: the package's
    // version is signed into the trusted comment.
    std::string sign_release(std::string_view data, std::string_view version) const {
        return sign_file(data, true, "timestamp:1700000000\tfile:mervane\tversion:" + std::string(version));
    }

private:
    std::string sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char out[64];
        size_t len = sizeof out;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return std::string(reinterpret_cast<char*>(out), len);
    }

    std::string key_id_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace mervane::desktop::test
