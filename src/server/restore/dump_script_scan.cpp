/*
 * Reads a SQL dump as text, without running it, and stops at the first thing a restore must
 * refuse. A first pass looks for the dump's own pair of restrict lines, whose byte ranges the
 * scanner then steps over. The scanner walks the script much as psql splits it: quotes, comments
 * and COPY data are consumed whole, and the remaining words are judged by their place in the
 * statement. Some refusals fall at a word, others only when the statement ends, so the state for a
 * statement is cleared at each semicolon that truly ends one.
 */
#include "restore/dump_script_scan.hpp"

#include <array>

namespace mervane::restore {

namespace {

// These texts are for the user; the technical reason with its byte position is made separately by
// forbid().
constexpr std::string_view kForbiddenCopy = "COPY ghi ra tệp hoặc chạy chương trình trên máy";
constexpr std::string_view kForbiddenLargeObject = "hàm đối tượng lớn đọc/ghi tệp (lo_import, lo_export…)";
constexpr std::string_view kForbiddenRole = "lệnh tạo, sửa, xoá hoặc cấp vai trò (ROLE / USER / GRANT)";
constexpr std::string_view kForbiddenSystem = "ALTER SYSTEM (đổi cấu hình máy chủ CSDL)";

// Every byte from 0x80 up counts as a letter, so a UTF-8 name is never split in the middle of a
// character.
bool scan_is_ident_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool scan_is_ident_char(unsigned char c) { return scan_is_ident_start(c) || (c >= '0' && c <= '9') || c == '$'; }

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale.
std::string scan_lower(std::string_view w) {
    std::string out(w);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct ScanLine {
    std::size_t begin;
    std::size_t end;  // before the line feed
    std::size_t next;  // after the line feed
};

// A last line without a line feed has both end and next at the end of the text, so a loop that
// moves to next still finishes.
ScanLine scan_line_at(std::string_view s, std::size_t pos) {
    auto nl = s.find('\n', pos);
    if (nl == std::string_view::npos) return {pos, s.size(), s.size()};
    return {pos, nl, nl + 1};
}

std::string_view scan_strip_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// "<command> <key>" with a key of letters and digits, as pg_dump writes it.
std::optional<std::string_view> scan_restrict_key(std::string_view line, std::string_view command) {
    line = scan_strip_cr(line);
    // The callers pass the command with its trailing space, so the rest is the key alone:
    // "\restrict abc" gives "abc". The result is a view into the line.
    if (line.substr(0, command.size()) != command) return std::nullopt;
    auto key = line.substr(command.size());
    if (key.empty()) return std::nullopt;
    for (unsigned char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    return key;
}

// Records either both lines or neither. Without a matching pair the scanner later meets the
// backslash of such a line and refuses it like any psql command.
void scan_find_own_pair(std::string_view s, DumpScan& out) {
    // The opening line: the first line that is neither blank nor a comment.
    std::size_t pos = 0;
    std::optional<std::string_view> key;
    ScanLine first{};
    while (pos < s.size()) {
        auto l = scan_line_at(s, pos);
        auto text = scan_strip_cr(s.substr(l.begin, l.end - l.begin));
        if (text.empty() || text.substr(0, 2) == "--") {
            pos = l.next;
            continue;
        }
        key = scan_restrict_key(text, "\\restrict ");
        first = l;
        break;
    }
    if (!key) return;
    // The closing line: the last line that is not blank.
    std::size_t end = s.size();
    while (end > 0) {
        // Here end is the end of the text or the position of a line feed, and the search goes back
        // from the byte before it. For "a\n" the first round sees the empty tail and the second
        // sees "a".
        auto line_start = s.rfind('\n', end - 1);
        std::size_t b = line_start == std::string_view::npos ? 0 : line_start + 1;
        auto text = scan_strip_cr(s.substr(b, end - b));
        bool blank = true;
        for (char c : text)
            if (c != ' ' && c != '\t') blank = false;
        if (blank) {
            if (b == 0) return;
            end = b - 1;
            continue;
        }
        auto last_key = scan_restrict_key(text, "\\unrestrict ");
        // The keys must be equal, and the closing line must lie after the opening one.
        if (!last_key || *last_key != *key || b <= first.begin) return;
        // The ranges leave out the line feed, which the scanner then handles as usual.
        out.own_restrict_lines.emplace_back(first.begin, first.end);
        out.own_restrict_lines.emplace_back(b, end);
        return;
    }
}

// A single forward pass over one script; use a new object for each run. It holds the skip list by
// reference, so that list must outlive it and stay unchanged meanwhile.
class ScriptScanner {
public:
    ScriptScanner(std::string_view s, const std::vector<std::pair<std::size_t, std::size_t>>& skip) : s_(s), skip_(skip) {}

    std::optional<std::string> run() {
        while (i_ < s_.size()) {
            if (auto r = step()) return r;
        }
        // A last statement without a semicolon never reaches end_statement(), so its closing
        // checks are made here.
        if (words_ > 0) return statement_refusal();
        return std::nullopt;
    }

    // What the user is told of a refusal of the statements below; empty for
    // the psql commands and transaction control.
    const std::string& forbidden() const { return forbidden_; }

private:
    std::optional<std::string> step() {
        // Matches only when a step begins exactly at a range. Quotes, block comments and COPY data
        // are consumed in one go, so a range that starts inside them is not skipped separately.
        for (const auto& [b, e] : skip_) {
            if (i_ == b) {
                i_ = e;
                return std::nullopt;
            }
        }
        const unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '\n') {
            ++i_;
            // The data starts on the line after the COPY statement, not right after its semicolon,
            // so the skip waits for the line feed.
            if (copy_pending_) {
                copy_pending_ = false;
                skip_copy_data();
            }
            return std::nullopt;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i_;
            return std::nullopt;
        }
        // Stops in front of the line feed and leaves it to the next step, so that a COPY waiting
        // for its data still sees it.
        if (c == '-' && peek(1) == '-') {
            while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            return std::nullopt;
        }
        if (c == '/' && peek(1) == '*') return block_comment();
        if (c == '\'') return quoted('\'', false);
        if (c == '"') {
            const std::size_t start = i_ + 1;
            auto r = quoted('"', false);
            if (r) return r;
            // "lo_export"(...) calls the function as surely as lo_export(...).
            if (i_ > start && is_large_object_function(s_.substr(start, i_ - 1 - start)))
                return forbid("large-object function", kForbiddenLargeObject);
            // A quoted name takes a place in the word count but is passed as a lone quote mark, so
            // it never matches a keyword: a column called "to" is not read as TO.
            return word_seen("\"");
        }
        if (c == '$') return dollar();
        // Reached only outside quotes, comments and COPY data, where a backslash would be a
        // command to psql itself.
        if (c == '\\') return std::string("psql command outside quotes at byte ") + std::to_string(i_);
        if (c == '(') {
            ++paren_;
            ++i_;
            return std::nullopt;
        }
        if (c == ')') {
            // Held at 0, because a negative count would keep every later semicolon from ending its
            // statement.
            if (paren_ > 0) --paren_;
            ++i_;
            return std::nullopt;
        }
        if (c == ';') {
            ++i_;
            // A semicolon inside parentheses or a BEGIN ... END routine body belongs to the
            // statement, which therefore goes on.
            if (paren_ == 0 && begin_depth_ == 0) {
                if (auto r = statement_refusal()) return r;
                end_statement();
            }
            return std::nullopt;
        }
        if (scan_is_ident_start(c)) return word();
        ++i_;
        return std::nullopt;
    }

    // Gives a null character past the end, so callers can look ahead without a bounds check.
    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    std::optional<std::string> block_comment() {
        int depth = 0;
        while (i_ < s_.size()) {
            if (s_[i_] == '/' && peek(1) == '*') {
                ++depth;
                i_ += 2;
            } else if (s_[i_] == '*' && peek(1) == '/') {
                --depth;
                i_ += 2;
                if (depth == 0) return std::nullopt;
            } else {
                ++i_;
            }
        }
        return std::nullopt;
    }

    // A quoted string or identifier; in an E'' string a backslash escapes
    // the next character.
    std::optional<std::string> quoted(char q, bool backslash_escapes) {
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (backslash_escapes && c == '\\') {
                // May step one past the end when the backslash is the last byte; the loops test
                // with "less than" and so still stop.
                i_ += 2;
                continue;
            }
            if (c == q) {
                // A doubled quote stands for one quote character, so 'it''s' is a single string.
                if (peek(1) == q) {
                    i_ += 2;
                    continue;
                }
                ++i_;
                return std::nullopt;
            }
            ++i_;
        }
        return std::nullopt;
    }

    std::optional<std::string> dollar() {
        // $tag$ ... $tag$; "$1" and a lone "$" are not quotes.
        std::size_t j = i_ + 1;
        if (j < s_.size() && scan_is_ident_start(static_cast<unsigned char>(s_[j]))) {
            while (j < s_.size() && scan_is_ident_char(static_cast<unsigned char>(s_[j])) && s_[j] != '$') ++j;
        }
        if (j >= s_.size() || s_[j] != '$') {
            ++i_;
            return std::nullopt;
        }
        // The tag includes both dollar signs and must recur exactly, so a $$ inside $fn$ ... $fn$
        // is plain text. Without a closing tag the quote takes the rest of the script.
        const std::string_view tag = s_.substr(i_, j + 1 - i_);
        auto close = s_.find(tag, j + 1);
        i_ = close == std::string_view::npos ? s_.size() : close + tag.size();
        return std::nullopt;
    }

    std::optional<std::string> word() {
        std::size_t j = i_;
        while (j < s_.size() && scan_is_ident_char(static_cast<unsigned char>(s_[j]))) ++j;
        const std::string w = scan_lower(s_.substr(i_, j - i_));
        i_ = j;
        // A prefix letter touching the quote is part of the literal, so it is not counted as a
        // word and previous_ stays as it was. Only the E form lets a backslash escape a quote.
        if ((w == "e") && i_ < s_.size() && s_[i_] == '\'') return quoted('\'', true);
        if (i_ < s_.size() && s_[i_] == '\'' && (w == "b" || w == "x" || w == "n" || w == "u&")) return quoted('\'', false);
        return word_seen(w);
    }

    // Judges one word by its position in the statement, the first word and the word before. A
    // returned text is a refusal; nullopt means the scan goes on.
    std::optional<std::string> word_seen(const std::string& w) {
        const std::size_t index = words_++;
        if (index == 0) first_ = w;
        if (index == 1) second_ = w;
        if (index < initials_.size()) initials_[index] = w.empty() ? '\0' : w[0];
        // Only the first word of a statement counts here, so an END that closes a CASE or a
        // routine body is not taken for transaction control.
        if (index == 0 && (w == "begin" || w == "commit" || w == "rollback" || w == "end" || w == "abort" ||
                           w == "start"))
            return "transaction control \"" + w + "\" at the top level near byte " + std::to_string(i_);
        if (index == 1 && first_ == "prepare" && w == "transaction")
            return "transaction control \"prepare transaction\" at the top level near byte " + std::to_string(i_);
        // psql keeps the semicolons of a BEGIN ... END body of CREATE
        // [OR REPLACE] FUNCTION / PROCEDURE inside the statement.
        const bool routine = initials_[0] == 'c' && first_ == "create" &&
                             (initials_[1] == 'f' || initials_[1] == 'p' ||
                              (initials_[1] == 'o' && initials_[2] == 'r' && (initials_[3] == 'f' || initials_[3] == 'p')));
        // Each CASE inside the body has an END of its own, so it is counted too: BEGIN, CASE, END,
        // END gives 1, 2, 1, 0, and the next semicolon outside parentheses ends the statement.
        if (routine && paren_ == 0) {
            if (w == "begin") ++begin_depth_;
            else if (w == "case" && begin_depth_ > 0) ++begin_depth_;
            else if (w == "end" && begin_depth_ > 0) --begin_depth_;
        }
        // The statements a backup of ours never holds and the owner role may
        // not run anyway: files written or programs run on the PC, roles made
        // or handed out, the server's own settings changed.
        if (first_ == "copy" && paren_ == 0) {
            // Only words outside parentheses are looked at, so a column list cannot trigger these
            // checks, while the TO after a parenthesised query does.
            if (previous_ == "from" && w == "stdin") copy_from_stdin_ = true;
            if (w == "to") return forbid("COPY ... TO", kForbiddenCopy);
            if (w == "program") return forbid("COPY ... PROGRAM", kForbiddenCopy);
        }
        // Checked at every position and at any depth of parentheses, since a function call can
        // stand anywhere in a statement.
        if (is_large_object_function(w)) return forbid("large-object function " + w, kForbiddenLargeObject);
        // Limited to the second word: CREATE ROLE is refused, but a table named role in CREATE
        // TABLE role is the third word and passes.
        if (index == 1 && (first_ == "create" || first_ == "alter" || first_ == "drop") &&
            (w == "role" || w == "user" || w == "group"))
            return forbid(first_ + " " + w, kForbiddenRole);
        if (index == 1 && first_ == "alter" && w == "system") return forbid("alter system", kForbiddenSystem);
        // Only noted here, because ON may come after any number of privileges; statement_refusal()
        // decides at the end. GRANT SELECT ON t sets it, GRANT a TO b does not.
        if ((first_ == "grant" || first_ == "revoke") && paren_ == 0 && w == "on") grant_on_object_ = true;
        // Set last, so that the checks above still see the word before this one.
        previous_ = w;
        return std::nullopt;
    }

    static bool is_large_object_function(std::string_view w) {
        static constexpr std::string_view names[] = {
            "lo_import", "lo_export", "lo_from_bytea", "lo_put",   "lo_get",      "lo_create",     "lo_creat",
            "lo_unlink", "lo_open",   "lo_close",      "loread",   "lowrite",     "lo_lseek",      "lo_lseek64",
            "lo_tell",   "lo_tell64", "lo_truncate",   "lo_truncate64"};
        for (auto n : names)
            if (w.size() == n.size() && scan_lower(w) == n) return true;
        return false;
    }

    // Sets the user's text and returns the technical reason. A text in forbidden_ is what tells
    // these refusals from those of psql commands and transaction control.
    std::optional<std::string> forbid(const std::string& what, std::string_view for_user) {
        forbidden_ = for_user;
        return "forbidden statement \"" + what + "\" near byte " + std::to_string(i_);
    }

    // Checks that need the whole statement: a COPY that reads anything but
    // the data lines after it, a GRANT or REVOKE of a role (no ON).
    std::optional<std::string> statement_refusal() {
        if (words_ == 0) return std::nullopt;
        // A file name after FROM is a quoted string and never counts as a word, so COPY t FROM 'x'
        // leaves the flag unset and is refused here.
        if (first_ == "copy" && !copy_from_stdin_) return forbid("COPY without FROM stdin", kForbiddenCopy);
        if ((first_ == "grant" || first_ == "revoke") && !grant_on_object_)
            return forbid(first_ + " of a role", kForbiddenRole);
        return std::nullopt;
    }

    void end_statement() {
        // Must come before the reset below, which clears the flag it reads; copy_pending_ outlives
        // the statement until the line feed.
        if (copy_from_stdin_) copy_pending_ = true;
        words_ = 0;
        first_.clear();
        second_.clear();
        previous_.clear();
        initials_.fill('\0');
        begin_depth_ = 0;
        copy_from_stdin_ = false;
        grant_on_object_ = false;
    }

    // COPY data runs to a line that is exactly "\." (or to the end).
    void skip_copy_data() {
        while (i_ < s_.size()) {
            auto l = scan_line_at(s_, i_);
            auto text = scan_strip_cr(s_.substr(l.begin, l.end - l.begin));
            // Moves on before the test, so the end marker itself is consumed and not met later as
            // a backslash command.
            i_ = l.next;
            if (text == "\\.") return;
        }
    }

    std::string_view s_;
    const std::vector<std::pair<std::size_t, std::size_t>>& skip_;
    std::size_t i_ = 0;
    int paren_ = 0;
    int begin_depth_ = 0;
    std::size_t words_ = 0;
    std::string first_, second_, previous_;
    std::array<char, 4> initials_{};
    bool copy_from_stdin_ = false;
    bool copy_pending_ = false;
    bool grant_on_object_ = false;
    std::string forbidden_;
};

}  // namespace

// The pair must be found first, since the scanner refers to the list inside out. The user's text
// is copied only when the refusal came from forbid().
DumpScan scan_dump_script(std::string_view sql) {
    DumpScan out;
    scan_find_own_pair(sql, out);
    ScriptScanner scanner(sql, out.own_restrict_lines);
    out.refusal = scanner.run();
    if (out.refusal && !scanner.forbidden().empty()) out.forbidden = scanner.forbidden();
    return out;
}

}  // namespace mervane::restore
