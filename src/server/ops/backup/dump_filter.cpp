#include "ops/backup/dump_filter.hpp"

#include <algorithm>
#include <vector>

#include "platform/core/unicode_space.hpp"

namespace mervane::backup {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// pg_dump quotes names only when it must, and may qualify them; both forms
// name the same table. Letter case is not folded: "App_Config" is another table.
std::string_view table_name(std::string_view rest) {
    auto end = std::find_if(rest.begin(), rest.end(), is_ascii_space);
    std::string_view name = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    while (name.starts_with("public.")) name.remove_prefix(7);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return name;
}

// Position of the "key" column in the COPY header's column list (0 without a list).
std::size_t key_column_index(std::string_view rest) {
    auto open = rest.find('(');
    if (open == std::string_view::npos) return 0;
    auto close = rest.find(')', open + 1);
    if (close == std::string_view::npos) return 0;
    std::string_view list = rest.substr(open + 1, close - open - 1);
    std::size_t index = 0;
    for (;;) {
        auto comma = list.find(',');
        std::string_view piece = core::trim_unicode_space(list.substr(0, comma));
        while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
        if (piece == "key") return index;
        if (comma == std::string_view::npos) return 0;
        list.remove_prefix(comma + 1);
        ++index;
    }
}

bool field_is_secret(std::string_view row, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        auto tab = row.find('\t');
        if (tab == std::string_view::npos) return false;
        row.remove_prefix(tab + 1);
    }
    std::string_view field = row.substr(0, row.find('\t'));
    return std::find(kSecretSettingsKeys.begin(), kSecretSettingsKeys.end(), field) != kSecretSettingsKeys.end();
}

bool mentions_secret_key(std::string_view text) {
    for (auto key : kSecretSettingsKeys) {
        std::string quoted = "'" + std::string(key) + "'";
        if (text.find(quoted) != std::string_view::npos) return true;
    }
    return false;
}

// Every test below compares with ASCII text. Decoding a line as UTF-8 with
// replacement turns ill-formed bytes into U+FFFD, which is never ASCII, and an
// ASCII byte is never part of an ill-formed sequence, so an ASCII match on the
// decoded text is exactly an ASCII match on the raw bytes. The raw bytes are
// therefore tested directly: a dump of millions of rows is not decoded at all.
std::string_view test_text(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool contains_decoded(std::string_view bytes, std::string_view needle) {
    return bytes.find(needle) != std::string_view::npos;
}

}  // namespace

// One line with its ending (or the last line without one): kept or dropped.
bool DumpFilter::keep_line(std::string_view line) {
    std::string_view text = test_text(line);
    if (mode_ != 0) {
        if (text == "\\.") {
            mode_ = 0;
            return true;
        }
        if (mode_ == 2) return false;  // a login session row
        return !field_is_secret(text, key_index_);
    }
    if (text.starts_with("COPY ")) {
        std::string_view rest = text.substr(5);
        auto table = table_name(rest);
        if (table == "app_config") {
            key_index_ = key_column_index(rest);
            mode_ = 1;
        } else if (table == "local_sessions") {
            mode_ = 2;
        }
    } else if (text.starts_with("INSERT INTO ")) {
        auto table = table_name(text.substr(12));
        if (table == "app_config" && mentions_secret_key(text)) return false;
        if (table == "local_sessions") return false;
    }
    return true;
}

void DumpFilter::feed(std::string_view chunk, std::string& out) {
    if (!partial_.empty()) {
        auto lf = chunk.find('\n');
        if (lf == std::string_view::npos) {
            partial_.append(chunk);
            return;
        }
        partial_.append(chunk.substr(0, lf + 1));
        if (keep_line(partial_)) out.append(partial_);
        partial_.clear();
        chunk.remove_prefix(lf + 1);
    }
    // Runs of kept lines are copied in one piece: most of a dump is kept.
    std::size_t pos = 0, kept_from = 0;
    for (;;) {
        auto lf = chunk.find('\n', pos);
        if (lf == std::string_view::npos) break;
        std::size_t end = lf + 1;
        if (!keep_line(chunk.substr(pos, end - pos))) {
            out.append(chunk.substr(kept_from, pos - kept_from));
            kept_from = end;
        }
        pos = end;
    }
    out.append(chunk.substr(kept_from, pos - kept_from));
    partial_.assign(chunk.substr(pos));
}

void DumpFilter::finish(std::string& out) {
    if (!partial_.empty() && keep_line(partial_)) out.append(partial_);
    partial_.clear();
}

std::string strip_jwt_secret_from_dump(std::string_view dump) {
    std::string out;
    out.reserve(dump.size());
    DumpFilter filter;
    filter.feed(dump, out);
    filter.finish(out);
    return out;
}

namespace {

// Header and trailer comments count only this close to their end of the dump.
constexpr std::size_t kEdge = 4096;

// "CREATE TABLE public.<table> (" for each core table, in check order.
const std::array<std::string, kCoreTables.size()>& table_definitions() {
    static const auto texts = [] {
        std::array<std::string, kCoreTables.size()> t;
        for (std::size_t i = 0; i < kCoreTables.size(); ++i)
            t[i] = "CREATE TABLE public." + std::string(kCoreTables[i]) + " (";
        return t;
    }();
    return texts;
}

std::size_t longest_table_definition() {
    std::size_t longest = 0;
    for (auto& text : table_definitions()) longest = std::max(longest, text.size());
    return longest;
}

}  // namespace

void DumpValidator::feed(std::string_view piece) {
    if (piece.empty()) return;
    length_ += piece.size();
    if (head_.size() < kEdge) head_.append(piece.substr(0, kEdge - head_.size()));
    // Trimmed only once it holds twice the edge: pieces of a few bytes do
    // not move 4 KiB each.
    if (piece.size() >= kEdge) {
        tail_.assign(piece.substr(piece.size() - kEdge));
    } else {
        tail_.append(piece);
        if (tail_.size() > 2 * kEdge) tail_.erase(0, tail_.size() - kEdge);
    }
    // A definition split between two pieces lies within the seam and the
    // first bytes of this piece; one wholly inside the piece is found there.
    const std::size_t keep = longest_table_definition() - 1;
    const std::string across = seam_ + std::string(piece.substr(0, keep));
    const auto& definitions = table_definitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (found_[i]) continue;
        found_[i] = contains_decoded(piece, definitions[i]) || contains_decoded(across, definitions[i]);
    }
    if (piece.size() >= keep) {
        seam_.assign(piece.substr(piece.size() - keep));
    } else {
        seam_.append(piece);
        if (seam_.size() > keep) seam_.erase(0, seam_.size() - keep);
    }
}

std::optional<std::string> DumpValidator::refusal() const {
    if (length_ < 200) return std::string(kNotABackupMessage);
    if (!contains_decoded(head_, "-- PostgreSQL database dump")) return std::string(kNotABackupMessage);
    std::string_view tail(tail_);
    if (tail.size() > kEdge) tail.remove_prefix(tail.size() - kEdge);
    if (!contains_decoded(tail, "-- PostgreSQL database dump complete")) return std::string(kTruncatedBackupMessage);
    for (bool found : found_)
        if (!found) return std::string(kNotABackupMessage);
    return std::nullopt;
}

std::optional<std::string> validate_backup_dump(std::string_view dump) {
    DumpValidator validator;
    validator.feed(dump);
    return validator.refusal();
}

std::string restore_check_sql() {
    std::string missing;
    for (auto table : kCoreTables) {
        if (!missing.empty()) missing += " OR ";
        missing += "to_regclass('public." + std::string(table) + "') IS NULL";
    }
    return "DO $$ BEGIN\n"
           "  IF " +
           missing +
           " THEN RAISE EXCEPTION 'MERVANE_RESTORE_MISSING_TABLES'; END IF;\n"
           "  IF NOT EXISTS (SELECT 1 FROM public.local_users) THEN RAISE EXCEPTION 'MERVANE_RESTORE_NO_USERS'; END "
           "IF;\n"
           "END $$;\n";
}

}  // namespace mervane::backup
