/*
 * Makes the folder, names and header text for stored attachment files. From a client's file name,
 * storage takes just an extension, cut down to lower-case ASCII letters and digits or replaced by
 * "bin". The name itself goes back out in the download header, in a plain ASCII form and a
 * percent-encoded one. The functions share no state and work on text alone, except the one that
 * creates the folder.
 */
#include "documents/attachments/attachment_files.hpp"

#include "platform/core/app_error.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::handlers::attachments_api {
namespace {

constexpr std::size_t kMaxExtension = 16;

// Compares ranges instead of calling std::isalnum, so the locale has no say and bytes of non-ASCII
// characters fail.
bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5987 attr-char: sent as is inside filename*; everything else is %XX.
bool is_attr_char(unsigned char c) noexcept {
    if (is_ascii_alnum(static_cast<char>(c))) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '&':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~': return true;
        default: return false;
    }
}

}  // namespace

std::filesystem::path attachments_dir() {
    auto dir = pg::resolve_data_dir() / "attachments";
    files::make_private_dir(dir);
    return dir;
}

std::string stored_extension(std::string_view original_name) {
    // Both slashes separate, whatever the platform: "a.png\..\evil" ends in "evil", which has no
    // dot and gives "bin".
    auto cut = original_name.find_last_of("/\\");
    std::string_view component = cut == std::string_view::npos ? original_name : original_name.substr(cut + 1);
    // Without this, the second dot would count as a trailing one and give an empty extension.
    if (component == "..") return "bin";
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "bin";
    std::string ext(component.substr(dot + 1));
    if (ext.size() > kMaxExtension) return "bin";
    for (char& c : ext) {
        // One bad character rejects the whole extension; it is not trimmed to the good part.
        if (!is_ascii_alnum(c)) return "bin";
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool is_ulid_text(std::string_view id) noexcept {
    if (id.size() != 26) return false;
    for (char c : id) {
        bool digit = c >= '0' && c <= '9';
        // I, L, O and U are not in the alphabet, and lower-case letters are refused too.
        bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
        if (!digit && !letter) return false;
    }
    return true;
}

std::string download_disposition(std::string_view original_name) {
    std::string name;
    for (char c : original_name)
        if (c != '"') name.push_back(c);

    // The fallback for clients that ignore filename*: printable ASCII only,
    // one "_" per other character, backslashes too (an escape in quoted text).
    std::string fallback;
    for (char ch : name) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // and index kHex out of range below.
        auto c = static_cast<unsigned char>(ch);
        // UTF-8 continuation bytes match neither branch, so "á" (C3 A1) gives one "_" here and
        // "%C3%A1" in the encoded name.
        if (c >= 0x20 && c < 0x7f && c != '\\')
            fallback.push_back(ch);
        else if (c == '\\' || c >= 0xC0)
            fallback.push_back('_');  // a UTF-8 lead byte starts a character
    }
    if (fallback.empty()) fallback = "tep-dinh-kem";

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (is_attr_char(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

bool is_header_text(std::string_view value) noexcept {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        // CR and LF are refused here, as they would end the header line; bytes from 0x80 up pass.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

}  // namespace mervane::handlers::attachments_api
