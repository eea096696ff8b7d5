#include "minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace mervane::desktop {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Splits into lines, dropping one trailing "\r" of each.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool ed25519_verify(const std::array<unsigned char, 32>& pk, std::string_view message, const unsigned char* sig) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size()), EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    unsigned char out[64];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return std::nullopt;  // data after padding
        auto at = alphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    if ((text.size() % 4) != 0 || pad > 2) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<MinisignKey> parse_minisign_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) return std::nullopt;
    auto raw = base64_decode(lines[1]);
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
    MinisignKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.public_key.begin());
    return key;
}

std::optional<MinisignKey> parse_minisign_public_key_base64(std::string_view base64_text) {
    auto file = base64_decode(base64_text);
    if (!file) return std::nullopt;
    return parse_minisign_public_key(*file);
}

std::optional<std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                           std::string_view signature_file) {
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0) return "chữ ký không đúng định dạng";
    auto sig = base64_decode(lines[1]);
    if (!sig || sig->size() != 74) return "chữ ký không đúng định dạng";
    const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return "chữ ký dùng thuật toán không hỗ trợ";
    if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const unsigned char*>(sig->data() + 2)))
        return "chữ ký không thuộc khoá của bản dựng này";
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    std::optional<std::string> digest;
    std::string_view signed_bytes = data;
    if (algorithm == "ED") {
        digest = blake2b512(data);
        if (!digest) return "không tính được mã băm của gói";
        signed_bytes = *digest;
    }
    if (!ed25519_verify(key.public_key, signed_bytes, signature)) return "chữ ký của gói không hợp lệ";

    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines[2].rfind(trusted_prefix, 0) != 0) return "chữ ký không đúng định dạng";
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return "chữ ký không đúng định dạng";
    // The trusted comment is signed together with the signature, so nobody can
    // swap it (it carries the file name and time stamp).
    std::string global_message(reinterpret_cast<const char*>(signature), 64);
    global_message += lines[2].substr(trusted_prefix.size());
    if (!ed25519_verify(key.public_key, global_message, reinterpret_cast<const unsigned char*>(global->data())))
        return "chú thích tin cậy của chữ ký không hợp lệ";
    return std::nullopt;
}

std::optional<std::string> verified_trusted_comment(const MinisignKey& key, std::string_view signature_file) {
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0) return std::nullopt;
    auto sig = base64_decode(lines[1]);
    if (!sig || sig->size() != 74) return std::nullopt;
    if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const unsigned char*>(sig->data() + 2)))
        return std::nullopt;
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines[2].rfind(trusted_prefix, 0) != 0) return std::nullopt;
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return std::nullopt;
    std::string comment(lines[2].substr(trusted_prefix.size()));
    std::string global_message(sig->data() + 10, 64);
    global_message += comment;
    if (!ed25519_verify(key.public_key, global_message, reinterpret_cast<const unsigned char*>(global->data())))
        return std::nullopt;
    return comment;
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
    while (!comment.empty()) {
        auto tab = comment.find('\t');
        auto field = comment.substr(0, tab);
        if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == ':')
            return std::string(field.substr(name.size() + 1));
        if (tab == std::string_view::npos) break;
        comment.remove_prefix(tab + 1);
    }
    return std::nullopt;
}

}  // namespace mervane::desktop
