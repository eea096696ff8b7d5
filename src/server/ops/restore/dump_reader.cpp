#include "ops/restore/dump_reader.hpp"

#include <cstring>

namespace mervane::restore {

namespace {

// A statement longer than this is no COPY of ours: its text stops being kept.
constexpr std::size_t kDumpReaderStatementCap = 64 * 1024;

bool dump_reader_word_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool dump_reader_word_char(unsigned char c) { return dump_reader_word_start(c) || (c >= '0' && c <= '9') || c == '$'; }
bool dump_reader_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct DumpReaderToken {
    enum class Kind { word, quoted, punct } kind;
    std::string text;  // a word folded to lower case (ASCII), a quoted name unquoted
};

// The tokens of a statement's kept text (strings and dollar bodies stand
// there as one ' or $).
std::vector<DumpReaderToken> dump_reader_tokens(std::string_view s) {
    std::vector<DumpReaderToken> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (dump_reader_space(s[i])) {
            ++i;
        } else if (dump_reader_word_start(c)) {
            std::string w;
            while (i < s.size() && dump_reader_word_char(static_cast<unsigned char>(s[i]))) {
                char ch = s[i++];
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                w += ch;
            }
            out.push_back({DumpReaderToken::Kind::word, std::move(w)});
        } else if (c == '"') {
            std::string w;
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        w += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                w += s[i++];
            }
            out.push_back({DumpReaderToken::Kind::quoted, std::move(w)});
        } else {
            out.push_back({DumpReaderToken::Kind::punct, std::string(1, s[i++])});
        }
    }
    return out;
}

bool dump_reader_is_word(const std::vector<DumpReaderToken>& t, std::size_t i, std::string_view w) {
    return i < t.size() && t[i].kind == DumpReaderToken::Kind::word && t[i].text == w;
}
bool dump_reader_is_punct(const std::vector<DumpReaderToken>& t, std::size_t i, char p) {
    return i < t.size() && t[i].kind == DumpReaderToken::Kind::punct && t[i].text.size() == 1 && t[i].text[0] == p;
}
bool dump_reader_is_name(const std::vector<DumpReaderToken>& t, std::size_t i) {
    return i < t.size() && t[i].kind != DumpReaderToken::Kind::punct && !t[i].text.empty();
}

constexpr std::string_view kDumpReaderBadCopy = "lệnh COPY không đúng dạng của bản sao lưu";
constexpr std::string_view kDumpReaderNoEnd = "khối dữ liệu không kết thúc bằng dòng \\.";
constexpr std::string_view kDumpReaderNul = "dữ liệu có byte NUL";

// `COPY <name> (<columns>) FROM stdin`, else nullopt; `table` gets what
// could be read of the name.
std::optional<DumpBlock> dump_reader_copy_block(const std::vector<DumpReaderToken>& t, std::string& table) {
    std::size_t i = 1;
    if (!dump_reader_is_name(t, i)) return std::nullopt;
    std::string schema, name = t[i++].text;
    if (dump_reader_is_punct(t, i, '.')) {
        if (!dump_reader_is_name(t, i + 1)) return std::nullopt;
        schema = name;
        name = t[i + 1].text;
        i += 2;
    }
    table = schema.empty() || schema == "public" ? name : schema + "." + name;
    DumpBlock block{table, {}};
    if (!dump_reader_is_punct(t, i++, '(')) return std::nullopt;
    for (;;) {
        if (!dump_reader_is_name(t, i)) return std::nullopt;
        block.columns.push_back(t[i++].text);
        if (dump_reader_is_punct(t, i, ')')) break;
        if (!dump_reader_is_punct(t, i++, ',')) return std::nullopt;
    }
    ++i;
    if (!dump_reader_is_word(t, i, "from") || !dump_reader_is_word(t, i + 1, "stdin") || i + 2 != t.size())
        return std::nullopt;
    return block;
}

}  // namespace

void DumpReader::fail(std::string table, std::string detail) {
    if (!problem_) problem_ = DumpProblem{std::move(table), std::move(detail)};
}

void DumpReader::feed(std::string_view piece) {
    while (!piece.empty() && !problem_) {
        if (in_block_) {
            feed_data(piece);
            if (!in_block_ && !problem_ && !rest_of_line_.empty()) {
                // What followed the COPY on its line is read now, as psql does.
                std::string rest = std::move(rest_of_line_) + "\n";
                rest_of_line_.clear();
                feed(rest);
            }
        } else {
            feed_statements(piece);
        }
    }
}

void DumpReader::finish() {
    if (in_block_ || after_semicolon_) fail(block_table_, std::string(kDumpReaderNoEnd));
}

void DumpReader::end_statement() {
    const bool kept = statement_may_copy_;
    std::string text = std::move(statement_);
    statement_.clear();
    statement_may_copy_ = true;
    statement_started_ = false;
    prev_ = '\0';
    if (!kept) return;
    const auto tokens = dump_reader_tokens(text);
    if (!dump_reader_is_word(tokens, 0, "copy")) return;
    // Only a COPY from stdin makes psql read the lines that follow as data.
    bool from_stdin = false;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        if (dump_reader_is_word(tokens, i, "stdin")) from_stdin = true;
    if (!from_stdin) return;
    std::string table = "?";
    auto block = dump_reader_copy_block(tokens, table);
    if (!block) return fail(table, std::string(kDumpReaderBadCopy));
    block_table_ = block->table;
    block_rows_ = 0;
    at_line_begin_ = true;
    held_ = 0;
    after_semicolon_ = true;
    events_.block(*block);
}

// The statement's text outside strings and comments, kept while the
// statement may still be a COPY of ours.
void DumpReader::keep(char c) {
    if (!statement_may_copy_) return;
    if (!statement_started_ && dump_reader_space(c)) return;
    statement_started_ = true;
    if (statement_.size() >= kDumpReaderStatementCap) {
        // Too long to be a COPY of ours; a COPY this long is malformed.
        if (dump_reader_is_word(dump_reader_tokens(statement_.substr(0, 16)), 0, "copy"))
            return fail("?", std::string(kDumpReaderBadCopy));
        statement_may_copy_ = false;
        statement_.clear();
        return;
    }
    statement_ += c;
}

// The rest of a COPY's line after its semicolon waits for the end of its
// data: true at the line's end, where the data begins, or when the rest is
// too long (a problem).
bool DumpReader::copy_line_ended(char c) {
    if (c == '\n') {
        after_semicolon_ = false;
        in_block_ = true;
        return true;
    }
    // Held until the block ends: no longer than a statement may be.
    if (rest_of_line_.size() >= kDumpReaderStatementCap) {
        fail(block_table_, std::string(kDumpReaderBadCopy));
        return true;
    }
    rest_of_line_ += c;
    return false;
}

// psql reads a line only up to a NUL byte: true for the NUL and what follows
// it on its line, which are read past.
bool DumpReader::read_past_nul(char c) {
    if (drop_line_) {
        if (c != '\n') return true;
        drop_line_ = false;
        return false;
    }
    if (c == '\0') {
        drop_line_ = true;
        return true;
    }
    return false;
}

// While a `$tag` is being read: true when `c` was taken by it (a letter of
// the tag, or the `$` that opens the dollar quote).
bool DumpReader::lex_dollar_tag(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '$') {
        dollar_tag_ += '$';
        reading_tag_ = false;
        tag_match_ = 0;
        lex_ = Lex::dollar;
        keep('$');
        prev_ = '\0';
        return true;
    }
    const bool fits =
        dollar_tag_.size() == 1 ? dump_reader_word_start(u) : dump_reader_word_start(u) || (c >= '0' && c <= '9');
    if (fits) {
        dollar_tag_ += c;
        return true;
    }
    // Not a dollar quote after all ($1, a lone $): the text stays.
    reading_tag_ = false;
    for (char t : dollar_tag_) keep(t);
    prev_ = '$';
    return false;
}

DumpReader::LexStep DumpReader::lex_normal(char c) {
    if (reading_tag_ && lex_dollar_tag(c)) return LexStep::next;
    if (c == '\'') {
        lex_ = (prev_ == 'E' || prev_ == 'e') && !word_before_prev_ ? Lex::escape_quote : Lex::quote;
        keep('\'');
    } else if (c == '"') {
        lex_ = Lex::ident;
        keep('"');
    } else if (c == '$' && !dump_reader_word_char(static_cast<unsigned char>(prev_))) {
        reading_tag_ = true;
        dollar_tag_ = "$";
        return LexStep::next;
    } else if (c == '-' && prev_ == '-') {
        if (!statement_.empty() && statement_.back() == '-') statement_.pop_back();
        lex_ = Lex::line_comment;
    } else if (c == '*' && prev_ == '/') {
        if (!statement_.empty() && statement_.back() == '/') statement_.pop_back();
        lex_ = Lex::block_comment;
        comment_depth_ = 1;
        prev_ = '\0';
        return LexStep::next;
    } else if (c == '\\') {
        // A psql command: to the end of its line, and never sent.
        lex_ = Lex::meta;
    } else if (c == ';') {
        end_statement();
        return LexStep::next;
    } else {
        keep(c);
    }
    return LexStep::shift;
}

DumpReader::LexStep DumpReader::lex_quote(char c) {
    if (escape_next_) {
        escape_next_ = false;
    } else if (quote_closing_) {
        quote_closing_ = false;
        if (c != '\'') {
            // Read again outside the string.
            lex_ = Lex::normal;
            prev_ = '\'';
            word_before_prev_ = false;
            return LexStep::again;
        }
    } else if (c == '\'') {
        quote_closing_ = true;
    } else if (c == '\\' && lex_ == Lex::escape_quote) {
        escape_next_ = true;
    }
    return LexStep::next;
}

DumpReader::LexStep DumpReader::lex_ident(char c) {
    if (quote_closing_) {
        quote_closing_ = false;
        if (c != '"') {
            lex_ = Lex::normal;
            prev_ = '"';
            word_before_prev_ = false;
            return LexStep::again;
        }
        keep(c);  // "" inside a quoted name
        return LexStep::next;
    }
    keep(c);
    if (c == '"') quote_closing_ = true;
    return LexStep::next;
}

void DumpReader::lex_dollar_body(char c) {
    if (c == dollar_tag_[tag_match_]) {
        if (++tag_match_ == dollar_tag_.size()) {
            lex_ = Lex::normal;
            prev_ = '$';
            word_before_prev_ = true;
        }
    } else {
        tag_match_ = c == '$' ? 1 : 0;
    }
}

// A line comment or a psql command, to the end of its line.
void DumpReader::lex_to_line_end(char c) {
    if (c == '\n') {
        lex_ = Lex::normal;
        keep(' ');
        prev_ = '\0';
    }
}

void DumpReader::lex_block_comment(char c) {
    if (c == '*' && prev_ == '/') {
        ++comment_depth_;
        prev_ = '\0';
    } else if (c == '/' && prev_ == '*') {
        prev_ = '\0';
        if (--comment_depth_ == 0) {
            lex_ = Lex::normal;
            keep(' ');
        }
    } else {
        prev_ = c;
    }
}

DumpReader::LexStep DumpReader::lex_step(char c) {
    switch (lex_) {
        case Lex::normal: return lex_normal(c);
        case Lex::quote:
        case Lex::escape_quote: return lex_quote(c);
        case Lex::ident: return lex_ident(c);
        case Lex::dollar: lex_dollar_body(c); return LexStep::next;
        case Lex::line_comment:
        case Lex::meta: lex_to_line_end(c); return LexStep::next;
        case Lex::block_comment: lex_block_comment(c); return LexStep::next;
    }
    return LexStep::shift;
}

void DumpReader::feed_statements(std::string_view& piece) {
    std::size_t i = 0;
    while (i < piece.size() && !problem_) {
        const char c = piece[i++];
        if (after_semicolon_) {
            if (!copy_line_ended(c)) continue;
            piece.remove_prefix(i);
            return;
        }
        if (read_past_nul(c)) continue;
        switch (lex_step(c)) {
            case LexStep::next: break;
            case LexStep::again: --i; break;
            case LexStep::shift:
                word_before_prev_ = dump_reader_word_char(static_cast<unsigned char>(prev_));
                prev_ = c;
                break;
        }
    }
    piece.remove_prefix(i);
}

void DumpReader::feed_data(std::string_view& piece) {
    static constexpr char kMarker[] = "\\.\r\n";
    const std::size_t n = piece.size();
    std::size_t run = 0;  // the start of the bytes not handed on yet
    std::size_t i = 0;
    auto flush = [&](std::size_t end) {
        if (end > run) events_.rows(piece.substr(run, end - run));
        run = end;
    };
    while (i < n) {
        if (at_line_begin_) {
            // The end marker is "\." then "\n" or "\r\n", a whole line: its
            // bytes are held until the line shows whether it is one.
            const char c = piece[i];
            const bool next = (held_ == 0 && c == '\\') || (held_ == 1 && c == '.') ||
                              (held_ == 2 && (c == '\r' || c == '\n')) || (held_ == 3 && c == '\n');
            if (next && c == '\n') {
                piece.remove_prefix(i + 1);
                in_block_ = false;
                held_ = 0;
                events_.block_end(block_rows_);
                return;
            }
            if (next) {
                if (held_ == 0) flush(i);
                ++held_;
                run = ++i;
                continue;
            }
            // An ordinary line: what was held is data.
            if (held_ > 0) events_.rows(std::string_view(kMarker, held_));
            held_ = 0;
            at_line_begin_ = false;
        }
        const void* nl = std::memchr(piece.data() + i, '\n', n - i);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - piece.data()) : n;
        if (std::memchr(piece.data() + i, '\0', end - i)) {
            flush(i);
            return fail(block_table_, std::string(kDumpReaderNul));
        }
        if (!nl) {
            i = n;
            break;
        }
        i = end + 1;
        ++block_rows_;
        at_line_begin_ = true;
    }
    flush(i);
    piece.remove_prefix(n);
}

}  // namespace mervane::restore
