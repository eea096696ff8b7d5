#pragma once
// minisign signatures (Ed25519, plain or over the BLAKE2b-512 digest), checked
// with OpenSSL. An update package is installed only when its signature, key id
// and trusted comment all check out against the built-in public key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::desktop {

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
};

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The two-line public-key file (untrusted comment, key line); nothing when it
// is not one.
std::optional<MinisignKey> parse_minisign_public_key(std::string_view file_text);
// The key as the build carries it: the key file as standard base64 text.
std::optional<MinisignKey> parse_minisign_public_key_base64(std::string_view base64_text);

// Nothing when `signature_file` (the four-line .minisig text) is a valid
// signature of `data` by `key`; otherwise why not.
std::optional<std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                           std::string_view signature_file);

// The trusted comment of `signature_file` when its own signature by `key`
// checks out (it needs no package: it signs the package's signature and the
// comment together); nothing otherwise.
std::optional<std::string> verified_trusted_comment(const MinisignKey& key, std::string_view signature_file);

// The value of a "name:value" field of a trusted comment (fields are
// separated by tabs), e.g. "version" of "timestamp:1\tfile:mervane\tversion:0.2".
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

}  // namespace mervane::desktop
