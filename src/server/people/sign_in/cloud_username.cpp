/*
 * Builds a user name in one pass over the bytes before the "@", then trims outer dots and pads
 * short results.
 */
#include "people/sign_in/cloud_username.hpp"

namespace mervane::handlers::auth_api {

std::string username_from_email(std::string_view email) {
    auto local = email.substr(0, email.find('@'));
    std::string out;
    for (char ch : local) {
        char c = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        // Bytes of non-ASCII letters are dropped with the rest: "cửa" keeps "ca".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_') out += c;
    }
    auto first = out.find_first_not_of('.');
    if (first == std::string::npos)
        out.clear();
    else
        out = out.substr(first, out.find_last_not_of('.') - first + 1);
    // Comes after the trimming, which can empty the name: "..@x" ends as "chu".
    if (out.size() <= 2) out = "chu" + out;
    return out;
}

}  // namespace mervane::handlers::auth_api
