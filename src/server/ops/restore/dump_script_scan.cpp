#include "ops/restore/dump_script_scan.hpp"

#include <array>

#include "migrations/program_objects.hpp"

namespace mervane::restore {

namespace {

constexpr std::string_view kForbiddenCopy = "COPY ghi ra tệp hoặc chạy chương trình trên máy";
constexpr std::string_view kForbiddenLargeObject = "hàm đối tượng lớn đọc/ghi tệp (lo_import, lo_export…)";
constexpr std::string_view kForbiddenRole = "lệnh tạo, sửa, xoá hoặc cấp vai trò (ROLE / USER / GRANT)";
constexpr std::string_view kForbiddenSystem = "ALTER SYSTEM (đổi cấu hình máy chủ CSDL)";

bool scan_is_ident_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool scan_is_ident_char(unsigned char c) { return scan_is_ident_start(c) || (c >= '0' && c <= '9') || c == '$'; }

std::string scan_lower(std::string_view w) {
    std::string out(w);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct ScanLine {
    std::size_t begin;
    std::size_t end;   // before the line feed
    std::size_t next;  // after the line feed
};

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
    if (line.substr(0, command.size()) != command) return std::nullopt;
    auto key = line.substr(command.size());
    if (key.empty()) return std::nullopt;
    for (unsigned char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    return key;
}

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
        if (!last_key || *last_key != *key || b <= first.begin) return;
        out.own_restrict_lines.emplace_back(first.begin, first.end);
        out.own_restrict_lines.emplace_back(b, end);
        return;
    }
}

// One token of a statement, as the statement checks need it: words lower
// case (and as written, for the user), quoted names and strings by content.
struct ScanToken {
    enum class Kind { word, quoted_name, string, dollar, number, punct };
    Kind kind;
    std::string text;     // word: lower case; quoted name, string: content; punct: the character
    std::string written;  // as written (words only)
};

constexpr std::string_view kNotInOwnDumps = "\" (không có trong bản sao lưu do chương trình tạo)";

// Session settings pg_dump writes at the top of a dump, and the values it
// gives the two that change how the rest of the text reads.
bool scan_allowed_setting(const std::string& name) {
    static constexpr std::string_view names[] = {"statement_timeout",
                                                 "lock_timeout",
                                                 "idle_in_transaction_session_timeout",
                                                 "transaction_timeout",
                                                 "client_encoding",
                                                 "standard_conforming_strings",
                                                 "check_function_bodies",
                                                 "xmloption",
                                                 "client_min_messages",
                                                 "row_security",
                                                 "default_tablespace",
                                                 "default_table_access_method",
                                                 "default_with_oids",
                                                 "escape_string_warning"};
    for (auto n : names)
        if (name == n) return true;
    return false;
}

// Built-in functions whose effect reaches past the row they are computed for
// (the session's settings, other sessions, locks, sleeps, queries of their
// own): a default, a check or an index of a restored table calling one would
// run it inside the program's own statements.
bool scan_effectful_function(std::string_view name) {
    static constexpr std::string_view names[] = {"set_config",
                                                 "pg_terminate_backend",
                                                 "pg_cancel_backend",
                                                 "pg_sleep",
                                                 "pg_sleep_for",
                                                 "pg_sleep_until",
                                                 "pg_reload_conf",
                                                 "pg_rotate_logfile",
                                                 "pg_notify",
                                                 "query_to_xml",
                                                 "query_to_xmlschema",
                                                 "query_to_xml_and_xmlschema",
                                                 "cursor_to_xml",
                                                 "cursor_to_xmlschema",
                                                 "table_to_xml",
                                                 "schema_to_xml",
                                                 "database_to_xml",
                                                 "dblink",
                                                 "dblink_exec",
                                                 "pg_advisory_lock",
                                                 "pg_advisory_xact_lock",
                                                 "pg_advisory_lock_shared",
                                                 "pg_advisory_xact_lock_shared",
                                                 "pg_try_advisory_lock",
                                                 "pg_try_advisory_xact_lock",
                                                 "pg_try_advisory_lock_shared",
                                                 "pg_try_advisory_xact_lock_shared",
                                                 "pg_read_file",
                                                 "pg_read_binary_file",
                                                 "pg_ls_dir",
                                                 "pg_stat_file"};
    for (auto n : names)
        if (name == n) return true;
    return false;
}

// Whether one statement is of a kind the program's own dumps hold.
class StatementCheck {
public:
    StatementCheck(const std::vector<ScanToken>& t, const AllowedNames& names) : t_(t), names_(names) {}

    bool allowed() const {
        if (t_.empty()) return true;
        const std::string& first = w(0);
        if (first == "select") return select_statement();
        if (calls_effectful_function()) return false;
        if (first == "set") return set_statement();
        if (first == "create") return create_statement();
        if (first == "alter") return alter_statement();
        if (first == "drop") return drop_statement();
        if (first == "comment") return w(1) == "on" && comment_target_allowed();
        if (first == "copy") return public_name_at(1).has_value();
        return false;
    }

private:
    struct Name {
        std::string schema;  // empty when unqualified
        std::string name;
        std::size_t next;
    };

    const std::string& w(std::size_t i) const {
        static const std::string none;
        return i < t_.size() && t_[i].kind == ScanToken::Kind::word ? t_[i].text : none;
    }
    bool punct(std::size_t i, char c) const {
        return i < t_.size() && t_[i].kind == ScanToken::Kind::punct && t_[i].text.size() == 1 && t_[i].text[0] == c;
    }
    bool is_name(std::size_t i) const {
        return i < t_.size() && (t_[i].kind == ScanToken::Kind::word || t_[i].kind == ScanToken::Kind::quoted_name);
    }
    std::optional<Name> name_at(std::size_t i) const {
        if (!is_name(i)) return std::nullopt;
        if (punct(i + 1, '.') && is_name(i + 2)) return Name{t_[i].text, t_[i + 2].text, i + 3};
        return Name{"", t_[i].text, i + 1};
    }
    // pg_dump names every object with its schema; ours is public.
    std::optional<Name> public_name_at(std::size_t i) const {
        auto n = name_at(i);
        if (!n || n->schema != "public") return std::nullopt;
        return n;
    }
    // "IF EXISTS" / "IF NOT EXISTS" at i: the index after it (or i).
    std::size_t skip_if(std::size_t i) const {
        if (w(i) == "if" && w(i + 1) == "exists") return i + 2;
        if (w(i) == "if" && w(i + 1) == "not" && w(i + 2) == "exists") return i + 3;
        return i;
    }
    bool ends_at(std::size_t i) const { return i == t_.size(); }

    bool calls_effectful_function() const {
        for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
            if (!is_name(i) || !punct(i + 1, '(')) continue;
            if (scan_effectful_function(t_[i].text)) return true;
        }
        return false;
    }

    bool set_statement() const {
        if (t_.size() != 4 || !scan_allowed_setting(w(1)) || !(punct(2, '=') || w(2) == "to")) return false;
        const auto& v = t_[3];
        if (v.kind == ScanToken::Kind::dollar || v.kind == ScanToken::Kind::punct ||
            v.kind == ScanToken::Kind::quoted_name)
            return false;
        // The rest of the file is read as pg_dump wrote it: standard strings,
        // UTF-8.
        if (w(1) == "standard_conforming_strings") return v.text == "on";
        if (w(1) == "escape_string_warning") return v.text == "off" || v.text == "on";
        if (w(1) == "client_encoding") return scan_lower(v.text) == "utf8";
        return true;
    }

    bool string_at(std::size_t i) const { return i < t_.size() && t_[i].kind == ScanToken::Kind::string; }

    // SELECT pg_catalog.set_config('search_path', '', false);
    // SELECT pg_catalog.setval('public.x_id_seq', 12, true);
    bool select_statement() const {
        if (t_.size() != 11 || w(1) != "pg_catalog" || !punct(2, '.') || !punct(4, '(') || !punct(6, ',') ||
            !punct(8, ',') || !punct(10, ')') || !string_at(5))
            return false;
        if (w(3) == "set_config")
            return t_[5].text == "search_path" && string_at(7) && t_[7].text.empty() && w(9) == "false";
        if (w(3) == "setval")
            return t_[5].text.starts_with("public.") && t_[7].kind == ScanToken::Kind::number &&
                   (w(9) == "true" || w(9) == "false");
        return false;
    }

    bool create_statement() const {
        std::size_t i = 1;
        bool replace = false;
        if (w(i) == "or" && w(i + 1) == "replace") {
            replace = true;
            i += 2;
        }
        const std::string& kind = w(i);
        if (kind == "schema") return !replace && w(i + 1) == "public" && ends_at(i + 2);
        if (kind == "extension") {
            std::size_t j = skip_if(i + 1);
            if (!is_name(j) || !names_.extensions.count(t_[j].text)) return false;
            ++j;
            if (w(j) == "with") ++j;
            if (w(j) == "schema") {
                if (w(j + 1) != "public") return false;
                j += 2;
            }
            return ends_at(j);
        }
        if (replace) {
            if (kind == "function") return function_definition(i + 1);
            if (kind == "view") return view_definition(i + 1);
            return false;
        }
        if (kind == "table") return public_name_at(skip_if(i + 1)).has_value();
        if (kind == "sequence") return public_name_at(skip_if(i + 1)).has_value();
        if (kind == "index" || (kind == "unique" && w(i + 1) == "index"))
            return index_definition(kind == "index" ? i + 1 : i + 2);
        if (kind == "function") return function_definition(i + 1);
        if (kind == "trigger") return trigger_definition(i + 1);
        if (kind == "view") return view_definition(i + 1);
        if (kind == "materialized" && w(i + 1) == "view") return view_definition(i + 2);
        return false;
    }

    // CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [ONLY] public.t ...
    bool index_definition(std::size_t i) const {
        i = skip_if(i);
        if (w(i) == "concurrently") ++i;
        if (is_name(i) && w(i) != "on") ++i;
        if (w(i) != "on") return false;
        ++i;
        if (w(i) == "only") ++i;
        return public_name_at(i).has_value();
    }

    // CREATE FUNCTION public.<ours>(...) ... LANGUAGE plpgsql|sql ...
    bool function_definition(std::size_t i) const {
        auto n = public_name_at(i);
        if (!n || !names_.functions.count(n->name)) return false;
        for (std::size_t j = n->next; j + 1 < t_.size(); ++j)
            if (w(j) == "language" && w(j + 1) != "plpgsql" && w(j + 1) != "sql") return false;
        return true;
    }

    // CREATE TRIGGER <ours> ... ON public.t ... EXECUTE FUNCTION|PROCEDURE public.<ours>(...)
    bool trigger_definition(std::size_t i) const {
        if (!is_name(i) || !names_.triggers.count(t_[i].text)) return false;
        bool on_table = false, runs_ours = false;
        for (std::size_t j = i + 1; j < t_.size(); ++j) {
            if (w(j) == "on" && public_name_at(j + 1)) on_table = true;
            if (w(j) == "execute" && (w(j + 1) == "function" || w(j + 1) == "procedure")) {
                auto f = public_name_at(j + 2);
                runs_ours = f && names_.functions.count(f->name);
            }
        }
        return on_table && runs_ours;
    }

    bool view_definition(std::size_t i) const {
        auto n = public_name_at(i);
        return n && names_.views.count(n->name);
    }

    // ALTER TABLE [IF EXISTS] [ONLY] public.t <one of pg_dump's own actions>
    // ALTER SEQUENCE public.s OWNED BY public.t.c
    bool alter_statement() const {
        if (w(1) == "sequence") {
            auto n = public_name_at(skip_if(2));
            return n && w(n->next) == "owned" && w(n->next + 1) == "by";
        }
        if (w(1) != "table") return false;
        std::size_t i = skip_if(2);
        if (w(i) == "only") ++i;
        auto n = public_name_at(i);
        if (!n) return false;
        i = n->next;
        const std::string& action = w(i);
        if (action == "add") return w(i + 1) == "constraint";
        if (action == "drop") return w(i + 1) == "constraint";
        if (action == "alter") return w(i + 1) == "column" || is_name(i + 1);
        if (action == "enable")
            return w(i + 1) == "trigger" || ((w(i + 1) == "always" || w(i + 1) == "replica") && w(i + 2) == "trigger");
        if (action == "disable") return w(i + 1) == "trigger";
        if (action == "cluster") return w(i + 1) == "on";
        if (action == "replica") return w(i + 1) == "identity";
        return false;
    }

    // DROP <kind> [IF EXISTS] public.x ... (the export's --clean): the load
    // goes into a database of its own, so a drop only ever meets the file's
    // own objects; no database, role or other schema.
    bool drop_statement() const {
        std::size_t i = 1;
        std::string kind = w(i);
        if (kind == "materialized" && w(i + 1) == "view") {
            kind = "view";
            ++i;
        }
        static constexpr std::string_view kinds[] = {"table", "sequence", "index",   "function",  "view",
                                                     "type",  "domain",   "trigger", "extension", "schema"};
        bool known = false;
        for (auto k : kinds)
            if (kind == k) known = true;
        if (!known) return false;
        std::size_t j = skip_if(i + 1);
        if (kind == "schema") return w(j) == "public" && (ends_at(j + 1) || w(j + 1) == "cascade");
        if (kind == "extension") return is_name(j) && names_.extensions.count(t_[j].text) > 0;
        if (kind == "trigger") return is_name(j) && w(j + 1) == "on" && public_name_at(j + 2).has_value();
        return public_name_at(j).has_value();
    }

    // COMMENT ON <kind> ... IS '...': a comment runs nothing, on whatever it
    // is; only the database and roles, which outlive the load, are out.
    bool comment_target_allowed() const {
        const std::string& kind = w(2);
        return kind != "database" && kind != "role" && kind != "tablespace" && kind != "event";
    }

    const std::vector<ScanToken>& t_;
    const AllowedNames& names_;
};

class ScriptScanner {
public:
    ScriptScanner(std::string_view s, const std::vector<std::pair<std::size_t, std::size_t>>& skip,
                  const AllowedNames& names)
        : s_(s), skip_(skip), names_(names) {}

    std::optional<std::string> run() {
        while (i_ < s_.size()) {
            if (auto r = step()) return r;
        }
        if (words_ > 0) return statement_refusal();
        return std::nullopt;
    }

    // What the user is told of a refusal of the statements below; empty for
    // the psql commands and transaction control.
    const std::string& forbidden() const { return forbidden_; }

private:
    std::optional<std::string> step() {
        for (const auto& [b, e] : skip_) {
            if (i_ == b) {
                i_ = e;
                return std::nullopt;
            }
        }
        const unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '\n') {
            ++i_;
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
        if (c == '-' && peek(1) == '-') {
            while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            return std::nullopt;
        }
        if (c == '/' && peek(1) == '*') return block_comment();
        if (c == '\'') return string_token(false);
        if (c == '"') {
            const std::size_t start = i_ + 1;
            auto r = quoted('"', false);
            if (r) return r;
            const std::string name = unquote(s_.substr(start, i_ > start ? i_ - 1 - start : 0), '"');
            // "lo_export"(...) calls the function as surely as lo_export(...).
            if (is_large_object_function(name)) return forbid("large-object function", kForbiddenLargeObject);
            add_token(ScanToken::Kind::quoted_name, name);
            return word_seen("\"");
        }
        if (c == '$') return dollar();
        if (c == '\\') return std::string("psql command outside quotes at byte ") + std::to_string(i_);
        if (c >= '0' && c <= '9') {
            std::size_t j = i_;
            while (j < s_.size() && ((s_[j] >= '0' && s_[j] <= '9') || s_[j] == '.' || s_[j] == '_')) ++j;
            add_token(ScanToken::Kind::number, std::string(s_.substr(i_, j - i_)));
            i_ = j;
            return std::nullopt;
        }
        if (c == '(') {
            ++paren_;
            ++i_;
            add_punct('(');
            return std::nullopt;
        }
        if (c == ')') {
            if (paren_ > 0) --paren_;
            ++i_;
            add_punct(')');
            return std::nullopt;
        }
        if (c == ';') {
            ++i_;
            if (paren_ == 0 && begin_depth_ == 0) {
                if (auto r = statement_refusal()) return r;
                end_statement();
            } else {
                add_punct(';');
            }
            return std::nullopt;
        }
        if (scan_is_ident_start(c)) return word();
        ++i_;
        add_punct(static_cast<char>(c));
        return std::nullopt;
    }

    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void add_token(ScanToken::Kind kind, std::string text, std::string written = {}) {
        if (tokens_.empty()) statement_start_ = token_start_;
        tokens_.push_back({kind, std::move(text), std::move(written)});
    }
    void add_punct(char c) {
        token_start_ = i_ - 1;
        add_token(ScanToken::Kind::punct, std::string(1, c));
    }

    static std::string unquote(std::string_view body, char q) {
        std::string out;
        for (std::size_t k = 0; k < body.size(); ++k) {
            out += body[k];
            if (body[k] == q && k + 1 < body.size() && body[k + 1] == q) ++k;
        }
        return out;
    }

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
        token_start_ = i_;
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (backslash_escapes && c == '\\') {
                i_ += 2;
                continue;
            }
            if (c == q) {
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

    std::optional<std::string> string_token(bool backslash_escapes) {
        const std::size_t start = i_ + 1;
        auto r = quoted('\'', backslash_escapes);
        if (r) return r;
        const std::size_t end = i_ > start ? i_ - 1 : start;
        add_token(ScanToken::Kind::string, backslash_escapes ? std::string(s_.substr(start, end - start))
                                                             : unquote(s_.substr(start, end - start), '\''));
        return std::nullopt;
    }

    std::optional<std::string> dollar() {
        // $tag$ ... $tag$; "$1" and a lone "$" are not quotes.
        token_start_ = i_;
        std::size_t j = i_ + 1;
        if (j < s_.size() && scan_is_ident_start(static_cast<unsigned char>(s_[j]))) {
            while (j < s_.size() && scan_is_ident_char(static_cast<unsigned char>(s_[j])) && s_[j] != '$') ++j;
        }
        if (j >= s_.size() || s_[j] != '$') {
            ++i_;
            add_token(ScanToken::Kind::punct, "$");
            return std::nullopt;
        }
        const std::string_view tag = s_.substr(i_, j + 1 - i_);
        auto close = s_.find(tag, j + 1);
        i_ = close == std::string_view::npos ? s_.size() : close + tag.size();
        add_token(ScanToken::Kind::dollar, {});
        return std::nullopt;
    }

    std::optional<std::string> word() {
        token_start_ = i_;
        std::size_t j = i_;
        while (j < s_.size() && scan_is_ident_char(static_cast<unsigned char>(s_[j]))) ++j;
        const std::string_view written = s_.substr(i_, j - i_);
        const std::string w = scan_lower(written);
        i_ = j;
        if ((w == "e") && i_ < s_.size() && s_[i_] == '\'') return string_token(true);
        if (i_ < s_.size() && s_[i_] == '\'' && (w == "b" || w == "x" || w == "n" || w == "u&"))
            return string_token(false);
        add_token(ScanToken::Kind::word, w, std::string(written));
        return word_seen(w);
    }

    std::optional<std::string> word_seen(const std::string& w) {
        const std::size_t index = words_++;
        if (index == 0) first_ = w;
        if (index == 1) second_ = w;
        if (index < initials_.size()) initials_[index] = w.empty() ? '\0' : w[0];
        if (index == 0 &&
            (w == "begin" || w == "commit" || w == "rollback" || w == "end" || w == "abort" || w == "start"))
            return "transaction control \"" + w + "\" at the top level near byte " + std::to_string(i_);
        if (index == 1 && first_ == "prepare" && w == "transaction")
            return "transaction control \"prepare transaction\" at the top level near byte " + std::to_string(i_);
        // psql keeps the semicolons of a BEGIN ... END body of CREATE
        // [OR REPLACE] FUNCTION / PROCEDURE inside the statement.
        const bool routine =
            initials_[0] == 'c' && first_ == "create" &&
            (initials_[1] == 'f' || initials_[1] == 'p' ||
             (initials_[1] == 'o' && initials_[2] == 'r' && (initials_[3] == 'f' || initials_[3] == 'p')));
        if (routine && paren_ == 0) {
            if (w == "begin")
                ++begin_depth_;
            else if (w == "case" && begin_depth_ > 0)
                ++begin_depth_;
            else if (w == "end" && begin_depth_ > 0)
                --begin_depth_;
        }
        // The statements a backup of ours never holds and the owner role may
        // not run anyway: files written or programs run on the PC, roles made
        // or handed out, the server's own settings changed. Named apart, so
        // that the user reads what the file tried.
        if (first_ == "copy" && paren_ == 0) {
            if (previous_ == "from" && w == "stdin") copy_from_stdin_ = true;
            if (w == "to") return forbid("COPY ... TO", kForbiddenCopy);
            if (w == "program") return forbid("COPY ... PROGRAM", kForbiddenCopy);
        }
        if (is_large_object_function(w)) return forbid("large-object function " + w, kForbiddenLargeObject);
        if (index == 1 && (first_ == "create" || first_ == "alter" || first_ == "drop") &&
            (w == "role" || w == "user" || w == "group"))
            return forbid(first_ + " " + w, kForbiddenRole);
        if (index == 1 && first_ == "alter" && w == "system") return forbid("alter system", kForbiddenSystem);
        if ((first_ == "grant" || first_ == "revoke") && paren_ == 0 && w == "on") grant_on_object_ = true;
        previous_ = w;
        return std::nullopt;
    }

    static bool is_large_object_function(std::string_view w) {
        static constexpr std::string_view names[] = {
            "lo_import", "lo_export",  "lo_from_bytea", "lo_put",    "lo_get",      "lo_create",
            "lo_creat",  "lo_unlink",  "lo_open",       "lo_close",  "loread",      "lowrite",
            "lo_lseek",  "lo_lseek64", "lo_tell",       "lo_tell64", "lo_truncate", "lo_truncate64"};
        for (auto n : names)
            if (w.size() == n.size() && scan_lower(w) == n) return true;
        return false;
    }

    std::optional<std::string> forbid(const std::string& what, std::string_view for_user) {
        forbidden_ = for_user;
        return "forbidden statement \"" + what + "\" near byte " + std::to_string(i_);
    }

    // The statement's first words as written, for the user: enough to find
    // it in the file.
    std::string statement_head() const {
        std::string out;
        std::size_t shown = 0;
        for (std::size_t k = 0; k < tokens_.size(); ++k) {
            const auto& t = tokens_[k];
            const bool dot = t.kind == ScanToken::Kind::punct && t.text == ".";
            const bool after_dot = k > 0 && tokens_[k - 1].kind == ScanToken::Kind::punct && tokens_[k - 1].text == ".";
            // Four words, a qualified name counting as one.
            if (shown == 4 && !dot && !after_dot) break;
            if (t.kind == ScanToken::Kind::punct && !dot) break;
            if (!out.empty() && !dot && !after_dot) out += ' ';
            switch (t.kind) {
                case ScanToken::Kind::word: out += t.written; break;
                case ScanToken::Kind::quoted_name: out += "\"" + t.text + "\""; break;
                case ScanToken::Kind::string: out += "'…'"; break;
                case ScanToken::Kind::dollar: out += "$$…$$"; break;
                default: out += t.text; break;
            }
            if (!dot && !after_dot) ++shown;
        }
        if (out.size() > 80) out = out.substr(0, 80);
        return out;
    }

    // Checks that need the whole statement: a COPY that reads anything but
    // the data lines after it, a GRANT or REVOKE of a role (no ON), and then
    // whether the statement is one of the kinds our dumps hold.
    std::optional<std::string> statement_refusal() {
        if (words_ == 0 && tokens_.empty()) return std::nullopt;
        if (first_ == "copy" && !copy_from_stdin_) return forbid("COPY without FROM stdin", kForbiddenCopy);
        if ((first_ == "grant" || first_ == "revoke") && !grant_on_object_)
            return forbid(first_ + " of a role", kForbiddenRole);
        if (!StatementCheck(tokens_, names_).allowed()) {
            const std::string head = statement_head();
            forbidden_ = "\"" + head + std::string(kNotInOwnDumps);
            return "statement not in the program's dumps \"" + head + "\" near byte " +
                   std::to_string(statement_start_);
        }
        return std::nullopt;
    }

    void end_statement() {
        if (copy_from_stdin_) copy_pending_ = true;
        words_ = 0;
        first_.clear();
        second_.clear();
        previous_.clear();
        initials_.fill('\0');
        begin_depth_ = 0;
        copy_from_stdin_ = false;
        grant_on_object_ = false;
        tokens_.clear();
    }

    // COPY data runs to a line that is exactly "\." (or to the end).
    void skip_copy_data() {
        while (i_ < s_.size()) {
            auto l = scan_line_at(s_, i_);
            auto text = scan_strip_cr(s_.substr(l.begin, l.end - l.begin));
            i_ = l.next;
            if (text == "\\.") return;
        }
    }

    std::string_view s_;
    const std::vector<std::pair<std::size_t, std::size_t>>& skip_;
    const AllowedNames& names_;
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
    std::vector<ScanToken> tokens_;
    std::size_t token_start_ = 0;
    std::size_t statement_start_ = 0;
};

}  // namespace

const AllowedNames& program_allowed_names() {
    static const AllowedNames names = [] {
        const auto& ours = migrations::program_objects();
        return AllowedNames{ours.functions, ours.triggers, ours.views, {"unaccent"}};
    }();
    return names;
}

DumpScan scan_dump_script(std::string_view sql, const AllowedNames& names) {
    DumpScan out;
    scan_find_own_pair(sql, out);
    ScriptScanner scanner(sql, out.own_restrict_lines, names);
    out.refusal = scanner.run();
    if (out.refusal && !scanner.forbidden().empty()) out.forbidden = scanner.forbidden();
    return out;
}

}  // namespace mervane::restore
