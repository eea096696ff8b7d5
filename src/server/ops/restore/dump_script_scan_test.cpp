// Which backup texts may reach psql: psql commands and transaction control
// at the top level are refused, and so is every statement of a kind the
// program's own dumps do not hold; the same words inside data, quotes,
// dollar quotes, comments and function bodies are not.
#include <gtest/gtest.h>

#include "ops/restore/dump_script_scan.hpp"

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

// The names a test file may define code under.
const AllowedNames kNames{{"f", "g"}, {"trg"}, {}, {"unaccent"}};

TEST(DumpScriptScan, PassesTheSameWordsInsideDataQuotesAndBodies) {
    const char* passed[] = {
        "COPY public.t (a, b) FROM stdin;\nC:\\\\dir\\tCOMMIT;\n\\\\! not a command\n\\.\n"
        "SELECT pg_catalog.setval('public.s', 1, true);\n",
        "COMMENT ON TABLE public.t IS 'COMMIT; \\! id';\n",
        "COMMENT ON TABLE public.t IS 'it''s; COMMIT;';\n",
        "CREATE FUNCTION public.f() RETURNS void LANGUAGE plpgsql AS $$BEGIN COMMIT; END$$;\n",
        "CREATE FUNCTION public.f() RETURNS void LANGUAGE plpgsql AS $body$ BEGIN RAISE NOTICE '\\!'; END $body$;\n",
        "CREATE OR REPLACE FUNCTION public.g(int) RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT $1; END;\n"
        "SET row_security = off;\n",
        "-- COMMIT; \\! id\nSET lock_timeout = 0;\n",
        "/* outer /* inner */ COMMIT; \\! */ SET lock_timeout = 0;\n",
        "COMMENT ON COLUMN public.t.\"commit\" IS NULL;\n",
        "COMMENT ON TABLE public.t IS E'\\\\';\n",
        "ALTER TABLE ONLY public.t ALTER COLUMN begin_at SET DEFAULT 1;\n",
        "CREATE TABLE public.t (end_date int, begin int, a$b int);\n",
    };
    for (const char* sql : passed) {
        SCOPED_TRACE(sql);
        auto scan = scan_dump_script(sql, kNames);
        EXPECT_FALSE(scan.refusal.has_value()) << *scan.refusal;
    }
}

// What pg_dump writes of the program's database, and where the same kinds
// of statement step outside it.
TEST(DumpScriptScan, AcceptsTheKindsOfStatementOurDumpsHoldAndNoOther) {
    const char* ours[] = {
        "SET statement_timeout = 0;\nSET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n"
        "SELECT pg_catalog.set_config('search_path', '', false);\nSET default_tablespace = '';\n",
        "CREATE EXTENSION IF NOT EXISTS unaccent WITH SCHEMA public;\n"
        "COMMENT ON EXTENSION unaccent IS 'text search dictionary that removes accents';\n",
        "CREATE SEQUENCE public.s AS integer START WITH 1 INCREMENT BY 1 NO MINVALUE NO MAXVALUE CACHE 1;\n"
        "ALTER SEQUENCE public.s OWNED BY public.t.a;\n"
        "ALTER TABLE ONLY public.t ALTER COLUMN a SET DEFAULT nextval('public.s'::regclass);\n",
        "ALTER TABLE ONLY public.t ADD CONSTRAINT t_pkey PRIMARY KEY (a);\n"
        "CREATE UNIQUE INDEX idx ON public.t USING btree (lower(b)) WHERE (a > 0);\n",
        "CREATE TRIGGER trg AFTER INSERT ON public.t REFERENCING NEW TABLE AS n FOR EACH STATEMENT"
        " EXECUTE FUNCTION public.f();\nALTER TABLE public.t ENABLE ALWAYS TRIGGER trg;\n",
        "DROP TRIGGER IF EXISTS trg ON public.t;\nALTER TABLE IF EXISTS ONLY public.t DROP CONSTRAINT IF EXISTS "
        "t_pkey;\n"
        "DROP INDEX IF EXISTS public.idx;\nDROP TABLE IF EXISTS public.t;\nDROP FUNCTION IF EXISTS public.f();\n"
        "DROP EXTENSION IF EXISTS unaccent;\nDROP SCHEMA IF EXISTS public;\nCREATE SCHEMA public;\n",
    };
    for (const char* sql : ours) {
        SCOPED_TRACE(sql);
        auto scan = scan_dump_script(sql, kNames);
        EXPECT_FALSE(scan.refusal.has_value()) << *scan.refusal;
    }
    const char* others[] = {
        "SET client_encoding = 'SJIS';\n",
        "CREATE TABLE zz.t (a int);\n",
        "CREATE FUNCTION public.h() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;\n",
        "CREATE FUNCTION public.f() RETURNS int LANGUAGE c AS 'lib', 'f';\n",
        "CREATE TRIGGER trg AFTER INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.h();\n",
        "CREATE TRIGGER trg AFTER INSERT ON zz.t FOR EACH ROW EXECUTE FUNCTION public.f();\n",
        "CREATE EXTENSION plperl;\n",
        "ALTER TABLE public.t OWNER TO postgres;\n",
        "ALTER TABLE public.t FORCE ROW LEVEL SECURITY;\n",
        "CREATE POLICY p ON public.t USING (true);\n",
        "CREATE TABLE public.t (a int DEFAULT pg_sleep(100));\n",
        "CREATE INDEX i ON public.t ((query_to_xml('SELECT 1', true, true, '')));\n",
        "COMMENT ON DATABASE mervane IS 'x';\n",
        "DROP DATABASE mervane;\n",
        "DROP SCHEMA IF EXISTS zz CASCADE;\n",
        "SELECT pg_catalog.setval('zz.s', 1, true);\n",
        "GRANT SELECT ON public.t TO PUBLIC;\n",
        "UPDATE public.t SET a = 1;\n",
        "TRUNCATE public.t;\n",
    };
    for (const char* sql : others) {
        SCOPED_TRACE(sql);
        auto scan = scan_dump_script(sql, kNames);
        ASSERT_TRUE(scan.refusal.has_value());
        EXPECT_TRUE(scan.forbidden.has_value());
    }
}

TEST(DumpScriptScan, FindsPgDumpsOwnRestrictPairOnly) {
    const std::string dump = "--\n-- PostgreSQL database dump\n--\n\n\\restrict Kx9\n\nSET lock_timeout = 0;\nCOPY "
                             "public.t FROM stdin;\n\\restrict no\n\\.\n"
                             "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Kx9\n\n";
    auto scan = scan_dump_script(dump, kNames);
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
    // pg_dump's own data blocks pass.
    EXPECT_FALSE(scan_dump_script("COPY public.t (a, \"to\") FROM stdin;\nx\ty\n\\.\n", kNames).refusal.has_value());
}

}  // namespace
}  // namespace mervane::restore
