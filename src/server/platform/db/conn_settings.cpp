#include "platform/db/conn_settings.hpp"

namespace mervane::db {
namespace {

// Percent-encoding of everything but the unreserved characters; the program's
// own passwords are letters and digits and pass unchanged.
std::string url_part(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string ConnSettings::url() const {
    return "postgresql://" + url_part(user) + ":" + url_part(password) + "@" + host + ":" + std::to_string(port) + "/" +
           url_part(dbname);
}

ConnSettings ConnSettings::with_database(std::string name) const {
    ConnSettings s = *this;
    s.dbname = std::move(name);
    return s;
}

}  // namespace mervane::db
