// Which backup texts may reach psql: psql commands and transaction control
// at the top level are refused; the same words inside data, quotes, dollar
// quotes, comments and function bodies are not.
#include <gtest/gtest.h>

#include "restore/dump_script_scan.hpp"

namespace mervane::restore {
namespace {

TEST(DumpScriptScan, RefusesPsqlCommandsAndTransactionControlAtTheTopLevel) {
    const char* refused[] = {
        "SELECT 1;\n\\! touch /tmp/x\n",
        "\\o /tmp/out.txt\nSELECT 1;\n",
        "\\set ON_ERROR_STOP off\nSELECT 1/0;\n",
        "\\unrestrict 0123456789abcdef\n\\! id\n",
        "SELECT 1; \\! id\n",
        "CREATE TABLE t (a int);\nCOMMIT;\nSELECT 1/0;\n",
        "commit;\n",
        "BEGIN;\nSELECT 1;\n",
        "ROLLBACK;\n",
        "END;\n",
        "abort;\n",
        "START TRANSACTION;\n",
        "PREPARE TRANSACTION 'x';\n",
        "/* c */ COMMIT;\n",
        "SELECT 'a';COMMIT;\n",
        "COPY t (a) FROM stdin;\nx\\ty\n\\.\nCOMMIT;\n",
        "COPY t (a) FROM stdin; COMMIT;\nrow\n\\.\n",
        "SELECT E'\\'';\\! id\n",
        // One half of a \restrict pair, or two different keys, is no pair of pg_dump's.
        "\\restrict abc\nSELECT 1;\n",
        "\\restrict abc\nSELECT 1;\n\\unrestrict abd\n",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(scan_dump_script(sql).refusal.has_value());
    }
}

TEST(DumpScriptScan, PassesTheSameWordsInsideDataQuotesAndBodies) {
    const char* passed[] = {
        "COPY public.t (a, b) FROM stdin;\nC:\\\\dir\\tCOMMIT;\n\\\\! not a command\n\\.\nSELECT 1;\n",
        "INSERT INTO t VALUES ('COMMIT; \\! id');\n",
        "INSERT INTO t VALUES ('it''s; COMMIT;');\n",
        "CREATE FUNCTION f() RETURNS void LANGUAGE plpgsql AS $$BEGIN COMMIT; END$$;\n",
        "CREATE FUNCTION f() RETURNS void LANGUAGE plpgsql AS $body$ BEGIN RAISE NOTICE '\\!'; END $body$;\n",
        "CREATE OR REPLACE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END;\nSELECT 2;\n",
        "-- COMMIT; \\! id\nSELECT 1;\n",
        "/* outer /* inner */ COMMIT; \\! */ SELECT 1;\n",
        "SELECT \"commit\" FROM t;\n",
        "SELECT E'\\\\';\n",
        "SELECT $1::text;\n",
        "SELECT a$b FROM t;\n",
        "UPDATE t SET begin_at = 1;\n",
        "CREATE TABLE t (end_date int, begin int);\n",
    };
    for (const char* sql : passed) {
        SCOPED_TRACE(sql);
        auto scan = scan_dump_script(sql);
        EXPECT_FALSE(scan.refusal.has_value()) << *scan.refusal;
    }
}

TEST(DumpScriptScan, FindsPgDumpsOwnRestrictPairOnly) {
    const std::string dump =
        "--\n-- PostgreSQL database dump\n--\n\n\\restrict Kx9\n\nSET a = 1;\nCOPY t FROM stdin;\n\\restrict no\n\\.\n"
        "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Kx9\n\n";
    auto scan = scan_dump_script(dump);
    EXPECT_FALSE(scan.refusal.has_value()) << *scan.refusal;
    ASSERT_EQ(scan.own_restrict_lines.size(), 2u);
    auto line = [&](std::size_t i) {
        auto [b, e] = scan.own_restrict_lines[i];
        return dump.substr(b, e - b);
    };
    EXPECT_EQ(line(0), "\\restrict Kx9");
    EXPECT_EQ(line(1), "\\unrestrict Kx9");

    // A second command after the pair's opening line is still refused.
    auto hostile = scan_dump_script("\\restrict Kx9\n\\! id\nSELECT 1;\n\\unrestrict Kx9\n");
    EXPECT_TRUE(hostile.refusal.has_value());
}

TEST(DumpScriptScan, NamesWhatReachesBeyondTheDatabaseForTheUser) {
    struct Case {
        const char* sql;
        bool forbidden;
    };
    const Case cases[] = {
        {"COPY (SELECT 1) TO PROGRAM 'id';\n", true},
        {"SELECT lo_unlink(1);\n", true},
        {"ALTER USER x PASSWORD 'y';\n", true},
        {"GRANT pg_write_server_files TO x", true},
        {"\\! id\n", false},
        {"COMMIT;\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto scan = scan_dump_script(c.sql);
        EXPECT_TRUE(scan.refusal.has_value());
        EXPECT_EQ(scan.forbidden.has_value(), c.forbidden);
    }
    // pg_dump's own data blocks, and a privilege on an object, pass.
    EXPECT_FALSE(scan_dump_script("COPY public.t (a, \"to\") FROM stdin;\nx\ty\n\\.\nGRANT SELECT ON t TO PUBLIC;\n")
                     .refusal.has_value());
}

}  // namespace
}  // namespace mervane::restore
