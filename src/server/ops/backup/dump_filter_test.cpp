/*
 * Runs two tables of dumps, one through the filter and one through the validator, first whole and
 * then cut into pieces of many sizes. Both runs share the same expected results, so a case added
 * to a table is checked for splitting too. A last test fixes the exact text of the SQL that a
 * restore runs.
 */
#include "ops/backup/dump_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervane::backup {
namespace {

// The expected text also serves as input for a second pass, so it must be text that the filter
// leaves unchanged.
struct FilterCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Puts key first in the column list, so the filter compares field 0 of each row that follows.
const std::string kSettingsHeader = "COPY public.app_config (key, value, updated_at) FROM stdin;\n";

// Many cases hold jwt_secret in a place where it must survive: another table, or a column other
// than key. In "key column second" the index is 1, so the row jwt_secret, x is judged by x and
// stays, while x, jwt_secret goes.
std::vector<FilterCase> filter_cases() {
    return {
        {"settings block loses only the key row",
         "SET x;\n" + kSettingsHeader +
             "cost_method\tavg\t1\njwt_secret\tabcd\t2\nshop_name\tA\t3\n\\.\n\nCOPY public.products (id) FROM "
             "stdin;\njwt_secret\n\\.\n",
         "SET x;\n" + kSettingsHeader +
             "cost_method\tavg\t1\nshop_name\tA\t3\n\\.\n\nCOPY public.products (id) FROM stdin;\njwt_secret\n\\.\n"},
        {"key column second", "COPY public.app_config (value, key) FROM stdin;\njwt_secret\tx\nx\tjwt_secret\n\\.\n",
         "COPY public.app_config (value, key) FROM stdin;\njwt_secret\tx\n\\.\n"},
        {"no column list compares the first field", "COPY app_config FROM stdin;\njwt_secret\tx\ny\tjwt_secret\n\\.\n",
         "COPY app_config FROM stdin;\ny\tjwt_secret\n\\.\n"},
        {"value equal to the key name is kept", kSettingsHeader + "other\tjwt_secret\t1\n\\.\n",
         kSettingsHeader + "other\tjwt_secret\t1\n\\.\n"},
        {"sessions block keeps only its frame",
         "COPY public.local_sessions (id, user_id) FROM stdin;\ns1\tu1\ns2\tu2\n\\.\nCOPY public.t (a) FROM "
         "stdin;\n1\n\\.\n",
         "COPY public.local_sessions (id, user_id) FROM stdin;\n\\.\nCOPY public.t (a) FROM stdin;\n1\n\\.\n"},
        {"INSERT form",
         "INSERT INTO public.app_config VALUES ('jwt_secret', 'k', 1);\nINSERT INTO public.app_config VALUES ('shop', "
         "'k', 1);\n"
         "INSERT INTO public.local_sessions VALUES ('s', 'u');\nINSERT INTO public.products VALUES ('jwt_secret');\n",
         "INSERT INTO public.app_config VALUES ('shop', 'k', 1);\nINSERT INTO public.products VALUES "
         "('jwt_secret');\n"},
        {"quoted and twice-prefixed names",
         "COPY \"app_config\" (key) FROM stdin;\njwt_secret\n\\.\nCOPY public.public.local_sessions (id) FROM "
         "stdin;\ns\n\\.\n"
         "COPY public.\"app_config\" (\"key\", value) FROM stdin;\njwt_secret\tv\n\\.\n",
         "COPY \"app_config\" (key) FROM stdin;\n\\.\nCOPY public.public.local_sessions (id) FROM stdin;\n\\.\n"
         "COPY public.\"app_config\" (\"key\", value) FROM stdin;\n\\.\n"},
        {"other letter case is another table",
         "COPY public.App_Config (key) FROM stdin;\njwt_secret\n\\.\ncopy app_config (key) FROM "
         "stdin;\njwt_secret\n\\.\n",
         "COPY public.App_Config (key) FROM stdin;\njwt_secret\n\\.\ncopy app_config (key) FROM "
         "stdin;\njwt_secret\n\\.\n"},
        {"CRLF lines",
         "COPY app_config (key, value) FROM stdin;\r\njwt_secret\tx\r\na\tb\r\n\\.\r\nCOPY t (a) FROM "
         "stdin;\r\njwt_secret\r\n\\.\r\n",
         "COPY app_config (key, value) FROM stdin;\r\na\tb\r\n\\.\r\nCOPY t (a) FROM stdin;\r\njwt_secret\r\n\\.\r\n"},
        {"non-UTF-8 bytes copied as they are",
         "COPY public.products (name) FROM stdin;\nC\xe0 ph\xea \xff\xfe\n\\.\n" + kSettingsHeader +
             "ten\t\xc3\x28\t1\njwt_secret\t\xff\t1\n\\.\n",
         "COPY public.products (name) FROM stdin;\nC\xe0 ph\xea \xff\xfe\n\\.\n" + kSettingsHeader +
             "ten\t\xc3\x28\t1\n\\.\n"},
        {"no final LF", kSettingsHeader + "a\tb\t1\njwt_secret\tx\t1", kSettingsHeader + "a\tb\t1\n"},
        {"last line kept without LF", "SELECT 1;\n-- end", "SELECT 1;\n-- end"},
        {"empty input", "", ""},
    };
}

TEST(DumpFilter, RemovesSecretAndSessionRowsAndKeepsEverythingElseByteForByte) {
    for (const auto& c : filter_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_jwt_secret_from_dump(c.input), c.expected);
        EXPECT_EQ(strip_jwt_secret_from_dump(c.expected), c.expected) << "a second pass changes nothing";
    }
}

// The dump streams in from pg_dump's pipe in pieces that split lines (and the
// "\." end marker, and CRLF pairs) anywhere: every split gives the same bytes.
TEST(DumpFilter, PiecesSplitAnywhereFilterLikeTheWholeDump) {
    for (const auto& c : filter_cases()) {
        SCOPED_TRACE(c.name);
        // At one byte per piece, CR and LF arrive in separate calls and every line is assembled in
        // the filter's partial line. Larger sizes mix such lines with ones that lie wholly inside
        // a piece.
        for (std::size_t piece = 1; piece <= 7; ++piece) {
            DumpFilter filter;
            std::string out;
            for (std::size_t at = 0; at < c.input.size(); at += piece)
                filter.feed(std::string_view(c.input).substr(at, piece), out);
            // feed holds back a line that has no LF yet, so without finish the case ending in "--
            // end" would lose that text.
            filter.finish(out);
            EXPECT_EQ(out, c.expected) << "pieces of " << piece;
        }
    }
}

// Builds the least a dump needs to pass: the header, a definition of each core table and the
// trailer, 417 bytes without padding. The pad goes in as line feeds just before the trailer.
std::string valid_dump(std::size_t pad = 0) {
    std::string d = "--\n-- PostgreSQL database dump\n--\n\n";
    for (auto t : kCoreTables) d += "CREATE TABLE public." + std::string(t) + " (\n    id text\n);\n";
    d += std::string(pad, '\n');
    d += "--\n-- PostgreSQL database dump complete\n--\n";
    return d;
}

// An empty refusal means the dump is accepted.
struct CheckCase {
    const char* name;
    std::string dump;
    std::optional<std::string> refusal;
};

// The expected message depends on the order of the checks: size, header, trailer, then tables. The
// 200-byte dump lacks the tables as well, yet it gets the truncation message because the trailer
// is looked for first.
std::vector<CheckCase> check_cases() {
    const std::string m1(kNotABackupMessage), m2(kTruncatedBackupMessage);
    std::string complete = valid_dump();
    // Header, no trailer: at 200 bytes the trailer test answers, at 199 the size test.
    std::string small = "-- PostgreSQL database dump\n";
    std::string without_sales = complete;
    // The replacement is also 18 bytes long, so length, header and trailer stay valid and only the
    // table check can refuse.
    without_sales.replace(without_sales.find("public.sale_orders"), 18, "public.sale_ordrs_");
    std::string far_trailer = valid_dump(5000);
    far_trailer += std::string(4100, ' ');  // trailer no longer within the last 4,096 bytes
    // The spaces fill the whole 4,096 bytes searched for the header, which starts right after
    // them.
    std::string head_late = std::string(4096, ' ') + complete;

    // In the cut case, 3 is the length of the closing "--" line and 37 that of the trailer line,
    // both with their LF.
    return {
        {"complete", complete, std::nullopt},
        {"199 bytes", std::string(small + std::string(199 - small.size(), ' ')), m1},
        {"200 bytes goes on to the comment tests", std::string(small + std::string(200 - small.size(), ' ')), m2},
        {"cut before its last line", complete.substr(0, complete.size() - 3 - 37), m2},
        {"trailer beyond the last 4,096 bytes", far_trailer, m2},
        {"header beyond the first 4,096 bytes", head_late, m1},
        {"another database lacking sale_orders", without_sales, m1},
    };
}

// Comparing the whole text, not just whether there is a refusal, keeps a wrong file and a
// truncated one apart for the user.
TEST(DumpChecks, RefuseWithTheUserMessages) {
    for (const auto& c : check_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_backup_dump(c.dump), c.refusal);
    }
}

// A dump judged on its way into the archive arrives in pieces that split the
// header, the trailer and the table definitions anywhere, and that straddle
// the 4,096-byte edges: every split gives the verdict of the whole dump.
TEST(DumpChecks, PiecesSplitAnywhereGiveTheVerdictOfTheWholeDump) {
    for (const auto& c : check_cases()) {
        SCOPED_TRACE(c.name);
        // The longest definition, that of purchase_orders, has 37 bytes and the seam keeps 36, so
        // 36 to 38 lie around the point where one piece can hold it. From 4,096 on, a piece
        // replaces the stored tail instead of being appended. At 9,000 only the far-trailer dump,
        // 9,517 bytes long, is still split.
        for (std::size_t piece : {1, 2, 3, 5, 7, 36, 37, 38, 4095, 4096, 4097, 9000}) {
            // Length, edges and found tables add up over all calls, so each piece size needs a new
            // validator.
            DumpValidator validator;
            for (std::size_t at = 0; at < c.dump.size(); at += piece)
                validator.feed(std::string_view(c.dump).substr(at, piece));
            EXPECT_EQ(validator.refusal(), c.refusal) << "pieces of " << piece;
        }
    }
}

// The text is written out in full, so a change to the core tables or their order must be repeated
// here. The table check has to come before the user check, because selecting from a missing
// local_users would raise PostgreSQL's own error instead of the marker.
TEST(DumpChecks, RestoreCheckText) {
    EXPECT_EQ(restore_check_sql(),
              "DO $$ BEGIN\n"
              "  IF to_regclass('public.local_users') IS NULL OR to_regclass('public.app_config') IS NULL OR "
              "to_regclass('public.products') IS NULL OR to_regclass('public.customers') IS NULL OR "
              "to_regclass('public.sale_orders') IS NULL OR to_regclass('public.purchase_orders') IS NULL OR "
              "to_regclass('public.inventory') IS NULL THEN RAISE EXCEPTION 'MERVANE_RESTORE_MISSING_TABLES'; END IF;\n"
              "  IF NOT EXISTS (SELECT 1 FROM public.local_users) THEN RAISE EXCEPTION 'MERVANE_RESTORE_NO_USERS'; END "
              "IF;\n"
              "END $$;\n");
}

}  // namespace
}  // namespace mervane::backup
