#pragma once
// Reads a plain dump as psql would, for one purpose only: to find the data of
// its `COPY <table> (<columns>) FROM stdin;` blocks. Nothing else of the file
// is kept or handed on: statements, comments, psql commands and whatever
// bytes lie between the blocks are read past. The reader is pure (bytes in,
// events out): the restore streams the events into the tables the program
// built itself, and what the file meant by everything else never matters.
//
// Block data ends where psql ends it: at a line that is exactly `\.` (with
// "\n" or "\r\n"). A block that reaches the end of the file, a COPY from
// stdin not of the one form the program's dumps write, or a NUL byte in a
// block's data is a malformed block, and the reading stops there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::restore {

struct DumpBlock {
    std::string table;                 // without its schema when that is "public"
    std::vector<std::string> columns;  // as the block names them, unquoted
};

class DumpEvents {
public:
    virtual void block(const DumpBlock& block) = 0;
    // Complete rows of the current block, each with its own line ending.
    virtual void rows(std::string_view data) = 0;
    // The block's `\.`; `rows` is how many row lines it held.
    virtual void block_end(std::uint64_t rows) = 0;

protected:
    ~DumpEvents() = default;
};

struct DumpProblem {
    // The block's table as the file names it ("?" when no name could be read).
    std::string table;
    std::string detail;
};

class DumpReader {
public:
    explicit DumpReader(DumpEvents& events) : events_(events) {}

    // Any piece of the file, in order; after a problem the rest is ignored.
    // A problem refuses the whole file: the rows handed on before it may
    // depend on where the file was cut.
    void feed(std::string_view piece);
    // The end of the file: a block still open is a problem.
    void finish();
    const std::optional<DumpProblem>& problem() const { return problem_; }

private:
    enum class Lex { normal, quote, escape_quote, ident, dollar, line_comment, block_comment, meta };

    void feed_statements(std::string_view& piece);
    // What the reading between blocks does after a character: go on to the
    // next one; go on with this one as the last seen outside strings and
    // comments (prev_); or read this one again in the state it switched to.
    enum class LexStep { next, shift, again };
    LexStep lex_step(char c);
    LexStep lex_normal(char c);
    bool lex_dollar_tag(char c);
    LexStep lex_quote(char c);
    LexStep lex_ident(char c);
    void lex_dollar_body(char c);
    void lex_to_line_end(char c);
    void lex_block_comment(char c);
    void keep(char c);
    bool copy_line_ended(char c);
    bool read_past_nul(char c);
    void feed_data(std::string_view& piece);
    void end_statement();
    void fail(std::string table, std::string detail);

    DumpEvents& events_;
    std::optional<DumpProblem> problem_;

    // Between blocks.
    Lex lex_ = Lex::normal;
    std::string statement_;  // the current statement's text outside comments, while it may be a COPY
    bool statement_may_copy_ = true;
    bool statement_started_ = false;
    std::string dollar_tag_;  // the open $tag$, or the tag being read
    bool reading_tag_ = false;
    std::size_t tag_match_ = 0;
    int comment_depth_ = 0;
    char prev_ = '\0';               // the last character outside strings and comments
    bool word_before_prev_ = false;  // prev_ ends a longer word (no E'' string then)
    bool quote_closing_ = false;     // a closing quote seen: unless doubled, the string ends
    bool escape_next_ = false;       // a backslash seen in an E'' string
    bool drop_line_ = false;         // a NUL byte seen: psql reads no further on its line
    bool after_semicolon_ = false;   // a COPY from stdin ended on this line: data from the next one

    // Inside a block.
    bool in_block_ = false;
    std::string block_table_;
    bool at_line_begin_ = true;
    std::size_t held_ = 0;  // bytes of a possible end marker held at the start of a line
    std::uint64_t block_rows_ = 0;
    std::string rest_of_line_;  // what followed the COPY's semicolon on its line: read after the block
};

}  // namespace mervane::restore
