#pragma once
// A statement with a name, so that the server's log of slow statements and
// its list of prepared statements say which of ours it is:
//
//   constexpr db::NamedStatement kListAccounts{"accounts.list_accounts", "SELECT ... FROM accounts ..."};
//   auto rows = session.query(kListAccounts, shop_id);
//
// The text the server sees ends with the name as a comment
// ("SELECT ... /* accounts.list_accounts */"), whether it runs prepared or
// not, and a connection prepares it under the name itself. At the end, not
// the start: the text still begins with its verb where the server's activity
// list is read by it (a wait for "UPDATE sale_orders..."). A name stands for
// one text: a second, different text under a name already used is refused.
//
// SQL put together at run time (a list's filters, a batch of some width) is
// named for its shape with NamedStatement::shaped: its texts vary, so no text is
// held against the name, and each is prepared apart (the first under the
// name, the next ones as "<name>#2", "<name>#3"...).
//
// A name is lower-case letters, digits, '_' and '.', at most kMaxNameLength
// characters ("<resource>.<what it reads or writes>"); a constant with a bad
// name does not compile.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mervane::db {

class NamedStatement {
public:
    // Room is left under the server's 63-byte name limit for the "#<n>" of
    // a statement prepared again (a changed table, another set of types).
    static constexpr std::size_t kMaxNameLength = 48;

    constexpr NamedStatement(std::string_view name, std::string_view sql) : NamedStatement(name, sql, true) {}
    // A text put together at run time; `sql` must outlive the call it is
    // given to.
    static constexpr NamedStatement shaped(std::string_view name, std::string_view sql) { return {name, sql, false}; }

    constexpr std::string_view name() const noexcept { return name_; }
    constexpr std::string_view sql() const noexcept { return sql_; }
    // Whether the name stands for this one text.
    constexpr bool fixed() const noexcept { return fixed_; }
    // The text as sent: the SQL, then the name as a comment on the same
    // line, unless the SQL's last line holds a "--" comment that would
    // swallow it.
    std::string text() const {
        const auto newline = sql_.rfind('\n');
        const auto last_line = newline == std::string_view::npos ? sql_ : sql_.substr(newline);
        std::string t;
        t.reserve(name_.size() + sql_.size() + 7);
        t.append(sql_).append(last_line.find("--") == std::string_view::npos ? " " : "\n");
        t.append("/* ").append(name_).append(" */");
        return t;
    }

    static constexpr bool valid_name(std::string_view name) noexcept {
        if (name.empty() || name.size() > kMaxNameLength) return false;
        for (char c : name) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
            if (!ok) return false;
        }
        return true;
    }

private:
    constexpr NamedStatement(std::string_view name, std::string_view sql, bool fixed)
        : name_(name), sql_(sql), fixed_(fixed) {
        // In a constant this throw stops the build; at run time it refuses
        // before anything is sent. The name goes into a comment, so a name
        // that could close it ("*/") must never get through.
        if (!valid_name(name)) throw std::invalid_argument("bad statement name: " + std::string(name));
    }

    std::string_view name_;
    std::string_view sql_;
    bool fixed_ = true;
};

}  // namespace mervane::db
