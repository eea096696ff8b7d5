// The dump reader on its own: which bytes of a file reach the tables, read
// as psql reads them, whole or in pieces of any size.
#include "ops/restore/dump_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervane::restore {
namespace {

// The events as one text: [table(col,col)] rows <end n>.
class Recorder final : public DumpEvents {
public:
    std::string text;
    void block(const DumpBlock& b) override {
        text += "[" + b.table + "(";
        for (std::size_t i = 0; i < b.columns.size(); ++i) text += (i ? "," : "") + b.columns[i];
        text += ")]";
    }
    void rows(std::string_view data) override { text.append(data); }
    void block_end(std::uint64_t rows) override { text += "<end " + std::to_string(rows) + ">"; }
};

// The events, then "!table: detail" when the reading stopped on a problem.
std::string read_in_pieces(std::string_view file, std::size_t piece) {
    Recorder r;
    DumpReader reader(r);
    for (std::size_t at = 0; at < file.size(); at += piece) reader.feed(file.substr(at, piece));
    reader.finish();
    if (reader.problem()) r.text += "!" + reader.problem()->table + ": " + reader.problem()->detail;
    return r.text;
}

const std::string kNoEnd = "khối dữ liệu không kết thúc bằng dòng \\.";
const std::string kBadCopy = "lệnh COPY không đúng dạng của bản sao lưu";
const std::string kNul = "dữ liệu có byte NUL";

TEST(DumpReader, HandsOnOnlyTheDataOfCopyBlocksAsPsqlReadsThem) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string file;
        std::string events;
    };
    const Case cases[] = {
        {"a block between statements",
         "SET x = 1;\nCOPY public.units (id, name) FROM stdin;\nu1\tCái\nu2\tHộp\n\\.\nSELECT 1;\n",
         "[units(id,name)]u1\tCái\nu2\tHộp\n<end 2>"},
        {"an empty block", "COPY public.units (id) FROM stdin;\n\\.\n", "[units(id)]<end 0>"},
        {"text that only looks like the end", "COPY t (a) FROM stdin;\n\\.x\n \\.\na\\.\n\\\\.\n\\\n\\.\n",
         "[t(a)]\\.x\n \\.\na\\.\n\\\\.\n\\\n<end 5>"},
        {"escaped backslashes and tabs in the data", "COPY t (a) FROM stdin;\nx\\\\\\tq\\n\n\\.\n",
         "[t(a)]x\\\\\\tq\\n\n<end 1>"},
        {"CR LF lines and a CR LF end", "COPY t (a) FROM stdin;\r\nx\r\n\\.\r\nCOPY t (b) FROM stdin;\ny\n\\.\n",
         "[t(a)]x\r\n<end 1>[t(b)]y\n<end 1>"},
        {"a lone CR after the marker is data", "COPY t (a) FROM stdin;\n\\.\rx\n\\.\n", "[t(a)]\\.\rx\n<end 1>"},
        {"quoted, upper-case and schema-qualified names",
         "copy \"public\".\"Odd \"\"name\" (\"A b\", Code) from STDIN;\nr\n\\.\n", "[Odd \"name(A b,code)]r\n<end 1>"},
        {"another schema keeps its name", "COPY zz.units (id) FROM stdin;\nr\n\\.\n", "[zz.units(id)]r\n<end 1>"},
        {"COPY words inside strings, bodies and comments start nothing",
         "SELECT 'COPY t (a) FROM stdin;';\n"
         "SELECT $q$ COPY t (a) FROM stdin; $q$;\n"
         "-- COPY t (a) FROM stdin;\n"
         "/* COPY t (a) FROM stdin; /* nested */ COPY t (a) FROM stdin; */\n"
         "SELECT E'it\\'s; COPY t (a) FROM stdin;';\n"
         "SELECT \"COPY t (a) FROM stdin;\";\n"
         "COPY t (a) FROM stdin;\nr\n\\.\n",
         "[t(a)]r\n<end 1>"},
        {"an E string continued on the next line",
         "SELECT E'x\\'\n; COPY t (a) FROM stdin;\nfake\n\\.\n';\nCOPY t (b) FROM stdin;\nr\n\\.\n",
         "[t(b)]r\n<end 1>"},
        {"a plain string does not take backslash escapes", "SELECT 'x\\';\nCOPY t (a) FROM stdin;\nr\n\\.\n",
         "[t(a)]r\n<end 1>"},
        {"a NUL byte ends psql's reading of its line",
         "SELECT 1\0; COPY t (a) FROM stdin;\n;\nCOPY t (b) FROM stdin;\nr\n\\.\n"s, "[t(b)]r\n<end 1>"},
        {"psql commands are read past", "\\restrict abc\n\\! touch /tmp/x; COPY t (a) FROM stdin;\nSELECT 1;\n", ""},
        {"COPY to or from elsewhere is read past",
         "COPY t (a) FROM '/etc/passwd';\nCOPY t TO STDOUT;\nCOPY (SELECT 1) TO PROGRAM 'id';\n", ""},
        {"two blocks on the COPY's line, read after its data",
         "COPY t (a) FROM stdin; COPY u (b) FROM stdin;\n1\n\\.\n2\n\\.\n", "[t(a)]1\n<end 1>[u(b)]2\n<end 1>"},
        {"a block without its end", "COPY t (a) FROM stdin;\nr\n\\.", "[t(a)]r\n!t: " + kNoEnd},
        {"a COPY with nothing after it", "COPY t (a) FROM stdin;", "[t(a)]!t: " + kNoEnd},
        {"a COPY from stdin without columns", "COPY public.t FROM stdin;\nr\n\\.\n", "!t: " + kBadCopy},
        {"a COPY from stdin with options", "COPY t (a) FROM stdin WITH (FORMAT binary);\n", "!t: " + kBadCopy},
        {"a COPY from stdin with no name", "COPY (a) FROM stdin;\n", "!?: " + kBadCopy},
        {"a NUL byte in the data", "COPY t (a) FROM stdin;\n\0y\n\\.\n"s, "[t(a)]!t: " + kNul},
        {"the COPY's line going on past any statement's length",
         "COPY t (a) FROM stdin; " + std::string(70000, 'x') + "\nr\n\\.\n", "[t(a)]!t: " + kBadCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_in_pieces(c.file, c.file.size() + 1), c.events);
        for (std::size_t piece : {1u, 2u, 3u, 7u}) EXPECT_EQ(read_in_pieces(c.file, piece), c.events) << piece;
    }
}

// A row line far longer than any piece goes on in pieces, never held whole.
TEST(DumpReader, ALongRowIsHandedOnAsItComes) {
    class Largest final : public DumpEvents {
    public:
        std::size_t largest = 0, total = 0;
        std::uint64_t rows_at_end = 0;
        void block(const DumpBlock&) override {}
        void rows(std::string_view d) override {
            largest = std::max(largest, d.size());
            total += d.size();
        }
        void block_end(std::uint64_t rows) override { rows_at_end = rows; }
    } events;
    DumpReader reader(events);
    reader.feed("COPY t (a) FROM stdin;\n");
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 256; ++i) reader.feed(chunk);
    reader.feed("\n\\.\n");
    reader.finish();
    EXPECT_FALSE(reader.problem());
    EXPECT_EQ(events.total, 256u * 4096u + 1u);
    EXPECT_LE(events.largest, 4096u);
    EXPECT_EQ(events.rows_at_end, 1u);
}

}  // namespace
}  // namespace mervane::restore
