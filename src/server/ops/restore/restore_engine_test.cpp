// The restore engine against hostile and broken files: each is refused with
// its message, the database and the media folders stay as they were and no
// file appears outside the data directory; the files that must load do.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <boost/json.hpp>

#include "migrations/run_migrations.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/dump_filter.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_engine.hpp"
#include "ops/restore/restore_interruption.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/restore_leftovers.hpp"
#include "platform/shop_settings/settings_backup_file.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/stock_shop.hpp"
#include "tests/support/zip_builder.hpp"

namespace mervane::restore {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_text(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// Every table but the audit log, whose rows the restore itself adds; the
// settings by key and value (a re-inserted key gets a new time).
std::map<std::string, std::string> data_checksums(db::Pool& pool) {
    auto sums = test::table_checksums(pool);
    sums.erase("audit_logs");
    sums["app_config"] = pool.acquire()
                             .query_one("SELECT string_agg(key || '=' || value, '|' ORDER BY key) FROM app_config")
                             .get<std::string>(0);
    return sums;
}

// What a restore of the bed's own export keeps: every row but the sessions,
// which every restore ends, and the signing key, which it renews.
std::map<std::string, std::string> kept_rows(db::Pool& pool) {
    auto sums = test::table_checksums(pool);
    sums.erase("audit_logs");
    sums.erase("local_sessions");
    sums["app_config"] = pool.acquire()
                             .query_one("SELECT string_agg(key || '=' || value, '|' ORDER BY key) FROM app_config "
                                        "WHERE key NOT IN ('jwt_secret', 'jwt_secret_rotated_0164')")
                             .get<std::string>(0);
    return sums;
}

// The tables whose rows differ between two checksum sets.
std::set<std::string> differing(const std::map<std::string, std::string>& a,
                                const std::map<std::string, std::string>& b) {
    std::set<std::string> out;
    for (const auto& [t, sum] : a)
        if (!b.contains(t) || b.at(t) != sum) out.insert(t);
    for (const auto& [t, sum] : b)
        if (!a.contains(t)) out.insert(t);
    return out;
}

struct RestoreBed {
    explicit RestoreBed(const std::string& name) : shop(name), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        shop.opening("p1", "wa", 10, 1500);
        shop.setting("jwt_secret", std::string(64, 'c'));
        shop.exec("INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at)"
                  " VALUES ('s1', 'own', 'h1', 9, 1)");
        write_text(data.path() / "product_images" / "p1.png", "old picture");
    }
    db::Pool& pool() { return *shop.api.pool; }
    std::string dump() { return dump_database(pool()); }
    // The dump with `row` as the first row of `table`'s block.
    std::string dump_with_row(const std::string& table, const std::string& row) {
        auto d = dump();
        const auto at = d.find("COPY public." + table + " (");
        EXPECT_NE(at, std::string::npos) << table;
        d.insert(d.find('\n', at) + 1, row + "\n");
        return d;
    }
    // The dump with a copy of the first row of `table`'s block added before
    // it, the fields of the columns named in `changes` changed.
    std::string dump_with_copied_row(const std::string& table, const std::map<std::string, std::string>& changes) {
        auto d = dump();
        const auto at = d.find("COPY public." + table + " (");
        EXPECT_NE(at, std::string::npos) << table;
        const auto open = d.find('(', at), close = d.find(')', at);
        const auto first = d.find('\n', at) + 1;
        std::vector<std::string> columns, fields;
        std::stringstream names(d.substr(open + 1, close - open - 1)),
            row(d.substr(first, d.find('\n', first) - first));
        for (std::string c; std::getline(names, c, ',');) columns.push_back(c.substr(c.find_first_not_of(' ')));
        for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
        EXPECT_EQ(columns.size(), fields.size()) << table;
        std::string copy;
        for (std::size_t i = 0; i < fields.size(); ++i)
            copy += (i ? "\t" : "") + (changes.contains(columns[i]) ? changes.at(columns[i]) : fields[i]);
        d.insert(first, copy + "\n");
        return d;
    }
    // The dump with `text` placed after its opening SET lines.
    std::string dump_with(const std::string& text) {
        auto d = dump();
        const std::string anchor = "SET row_security = off;\n";
        auto at = d.find(anchor);
        EXPECT_NE(at, std::string::npos);
        d.insert(at + anchor.size(), text);
        return d;
    }
    // Names of the files anywhere under `dir`.
    static std::set<std::string> files_under(const fs::path& dir) {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            out.insert(it->path().lexically_relative(dir).string());
        return out;
    }
    fs::path backups() const { return data.path() / "backups"; }

    test::TempDir outside;
    test::StockShop shop;
    test::TempDir data;
    test::ScopedEnv env;
};

std::string refusal_of(db::Pool& pool, std::string bytes, const RestoreLimits& limits = {}) {
    try {
        restore_backup_file(pool, std::move(bytes), limits, owner_hooks());
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
    return "restored";
}

TEST(RestoreEngine, RefusesHostileAndBrokenFilesLeavingEverythingAsItWas) {
    RestoreBed bed("restore_hostile");
    const fs::path pwned = bed.outside.path() / "pwned";
    const std::string p = pwned.string();
    const std::string dump = bed.dump();
    ASSERT_NE(dump.find("\\restrict "), std::string::npos) << "pg_dump's own restricted-mode pair expected";
    auto zip_of = [&](const std::vector<ZipItem>& items) { return test::build_zip(items); };
    std::string no_users;
    {
        auto empty = test::fresh_database("restore_hostile_nousers");
        no_users = dump_database(*empty);
    }
    const std::string load_failed = "400 " + std::string(kLoadFailedMessage);
    const std::string bad_zip = "400 " + std::string(kBadZipMessage);
    struct Case {
        const char* what;
        std::string bytes;
        std::string answer;
        RestoreLimits limits{};
    };
    const std::string kept = std::string(kDataKeptTail);
    auto products_header = [&](const std::string& columns) {
        auto d = dump;
        const std::string header = "COPY public.products (";
        d.replace(d.find(header), header.size(), header + columns);
        return d;
    };
    std::vector<Case> cases = {
        {"a table the program does not have", bed.dump_with("COPY public.zz_planted (id) FROM stdin;\nx\n\\.\n"),
         "400 " + std::string(kUnknownTableMessage) + "zz_planted" + kept},
        {"a table of another schema", bed.dump_with("COPY zz.products (id) FROM stdin;\nx\n\\.\n"),
         "400 " + std::string(kUnknownTableMessage) + "zz.products" + kept},
        {"a column the program does not have", products_header("zz_col, "),
         "400 " + std::string(kUnknownColumnMessage) + "products, cột zz_col" + kept},
        {"a COPY from stdin of another form",
         bed.dump_with("COPY public.products (id) FROM stdin WITH (FORMAT binary);\n"),
         "400 " + std::string(kBadBlockMessage) + "products (lệnh COPY không đúng dạng của bản sao lưu)" + kept},
        {"a table given twice", bed.dump_with("COPY public.products (id) FROM stdin;\n\\.\n"),
         "400 " + std::string(kBadBlockMessage) + "products (bảng có hai khối dữ liệu)" + kept},
        {"a row its table refuses", bed.dump_with_row("products", "only one field"), load_failed},
        {"a primary key given twice", bed.dump_with_copied_row("products", {}), load_failed},
        {"a unique code given twice", bed.dump_with_copied_row("products", {{"id", "zz_p"}}), load_failed},
        {"a row referring to no row", bed.dump_with_copied_row("inventory", {{"id", "zz_i"}, {"product_id", "zz_p"}}),
         load_failed},
        {"zip bomb past the entry cap",
         zip_of({{"database.sql", dump}, {"product_images/big.png", std::string((1 << 20) + 1, '\0')}}), bad_zip,
         RestoreLimits{1 << 20, 1ull << 40}},
        {"zip bomb past the total cap",
         zip_of({{"product_images/a.png", std::string(600 << 10, '\0')},
                 {"product_images/b.png", std::string(600 << 10, '\0')},
                 {"database.sql", dump}}),
         bad_zip, RestoreLimits{1ull << 40, 1 << 20}},
        {"no database.sql", zip_of({{"backup/database.sql", dump}}), "400 " + std::string(kNoDumpMessage)},
        {"not a zip at all", std::string("PK\x03", 3), "400 " + std::string(backup::kNotABackupMessage)},
        {"cut-off zip", zip_of({{"database.sql", dump}}).substr(0, 300), bad_zip},
        {"no users", no_users, "400 " + std::string(kNoUsersMessage) + "local_users" + kept},
    };
    try {
        cases.push_back({"encrypted entry",
                         test::build_zip({{"database.sql", dump}}, "zip:encryption=zipcrypt", "secret"), bad_zip});
    } catch (const std::exception& e) {
        ADD_FAILURE() << "this libarchive writes no encrypted ZIP: " << e.what();
    }

    const auto before = data_checksums(bed.pool());
    const auto media_before = RestoreBed::files_under(bed.data.path() / "product_images");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal_of(bed.pool(), c.bytes, c.limits), c.answer);
        EXPECT_FALSE(fs::exists(pwned));
        // The current database was never touched, its sessions included.
        EXPECT_EQ(data_checksums(bed.pool()), before);
        EXPECT_EQ(RestoreBed::files_under(bed.data.path() / "product_images"), media_before);
        EXPECT_TRUE(RestoreBed::files_under(bed.backups() / "restore-tmp").empty());
        EXPECT_EQ(read_text(bed.data.path() / "product_images" / "p1.png"), "old picture");
    }
    EXPECT_EQ(bed.shop.text("SELECT value FROM app_config WHERE key = 'jwt_secret'"), std::string(64, 'c'));
    // No database of a failed load stays behind.
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'restore\\_hostile\\_restore%'"), 0);
}

TEST(RestoreEngine, LoadsWhatOnlyLooksDangerous) {
    RestoreBed bed("restore_harmless");
    const auto before = data_checksums(bed.pool());
    // COPY data with backslashes (the product name holds a tab), COMMIT in a
    // string and in a dollar-quoted body of one of our functions, and
    // pg_dump's own \restrict pair.
    bed.shop.exec("UPDATE products SET name = E'Cà phê\\tđặc biệt\\\\x' WHERE id = 'p1'");
    auto with_words = bed.dump();
    with_words.insert(with_words.rfind("\n--\n-- PostgreSQL database dump complete"),
                      "\nCOMMENT ON TABLE public.products IS 'COMMIT; \\! id';\n"
                      "CREATE OR REPLACE FUNCTION public.mv_stock_cost_marks_forget_all() RETURNS trigger\n"
                      "    LANGUAGE plpgsql AS $q$ BEGIN /* COMMIT; \\! id */ RETURN NULL; END $q$;\n");
    bed.shop.exec("UPDATE products SET name = 'đổi' WHERE id = 'p1'");
    auto answer = restore_backup_file(bed.pool(), with_words, {}, owner_hooks());
    EXPECT_TRUE(answer.at("data").at("restored").as_bool());
    EXPECT_EQ(answer.at("data").at("warnings").as_array().size(), 0u);
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), "Cà phê\tđặc biệt\\x");
    auto after = data_checksums(bed.pool());
    EXPECT_EQ(after.at("inventory"), before.at("inventory"));
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM local_sessions"), 0);
    // The function's body is the program's again.
    const auto body =
        bed.shop.text("SELECT pg_get_functiondef('public.mv_stock_cost_marks_forget_all()'::regprocedure)");
    EXPECT_EQ(body.find("COMMIT"), std::string::npos) << body;
    EXPECT_NE(body.find("DELETE FROM stock_cost_marks"), std::string::npos) << body;
}

// A loaded database is analysed before the program uses it: without planner
// statistics a document's lines are read by scanning every line until the
// background analyser reaches the table.
TEST(RestoreEngine, TheRestoredDatabaseHasItsPlannerStatistics) {
    RestoreBed bed("restore_analysed");
    auto answer = restore_backup_file(bed.pool(), bed.dump(), {}, owner_hooks());
    EXPECT_TRUE(answer.at("data").at("restored").as_bool());
    EXPECT_GT(bed.shop.count("SELECT COUNT(*) FROM pg_stats WHERE schemaname = 'public' AND tablename = 'products'"),
              0);
}

// pg_dump's restricted-mode pair carries a fresh random key in every dump.
std::string without_restrict_keys(const std::string& dump) {
    std::string out;
    std::size_t pos = 0;
    while (pos < dump.size()) {
        auto end = dump.find('\n', pos);
        end = end == std::string::npos ? dump.size() : end + 1;
        const std::string_view line(dump.data() + pos, end - pos);
        if (!line.starts_with("\\restrict ") && !line.starts_with("\\unrestrict ")) out.append(line);
        pos = end;
    }
    return out;
}

// The safety dump goes to its file while pg_dump writes, beside the checks of
// the uploaded file: what lies on the disk is still the whole dump of the
// data the restore replaced, and a file refused meanwhile leaves none.
TEST(RestoreEngine, TheSafetyDumpOnDiskIsTheWholeDumpOfTheReplacedData) {
    RestoreBed bed("restore_safety_file");
    const auto incoming = bed.dump();
    bed.shop.exec("UPDATE products SET name = 'trước khôi phục' WHERE id = 'p1'");
    const auto replaced = bed.dump();

    // Refused (no database.sql, then a truncated dump): no safety dump stays.
    const auto truncated = incoming.substr(0, incoming.size() - 200);
    EXPECT_EQ(refusal_of(bed.pool(), test::build_zip({{"other.sql", incoming}})), "400 " + std::string(kNoDumpMessage));
    EXPECT_EQ(refusal_of(bed.pool(), truncated), "400 " + std::string(backup::kTruncatedBackupMessage));
    for (const auto& f : RestoreBed::files_under(bed.backups())) EXPECT_NE(f.rfind("auto_before_restore_", 0), 0u) << f;
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), "trước khôi phục");

    auto answer = restore_backup_file(bed.pool(), incoming, {}, owner_hooks());
    const fs::path safety(std::string(answer.at("data").at("auto_backup_before_restore").as_string()));
    EXPECT_EQ(safety.parent_path(), bed.backups());
    const auto on_disk = read_text(safety);
    EXPECT_EQ(backup::validate_backup_dump(on_disk), std::nullopt);
    EXPECT_EQ(without_restrict_keys(on_disk), without_restrict_keys(replaced));
    // Filtered like every dump: no signing key, no sessions.
    EXPECT_EQ(on_disk.find(std::string(64, 'c')), std::string::npos);
    EXPECT_EQ(on_disk.find("\th1\t"), std::string::npos);
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), "Hàng p1");
}

// A safety dump counts among the three kept only once it is whole, flushed
// and read back: one that does not read back as a backup (here the current
// database lacks a core table) never takes a safety dump's name, so the
// next restore's pruning cannot drop a good one for it.
TEST(RestoreEngine, ASafetyDumpThatDoesNotReadBackNeverCountsAmongTheKept) {
    RestoreBed bed("restore_safety_bad");
    const auto incoming = bed.dump();
    fs::create_directories(bed.backups());
    const std::set<std::string> good = {"auto_before_restore_20250101_000000.sql",
                                        "auto_before_restore_20250102_000000.sql",
                                        "auto_before_restore_20250103_000000.sql"};
    for (const auto& name : good) write_text(bed.backups() / name, incoming);
    bed.shop.exec("ALTER TABLE inventory RENAME TO inventory_gone");

    try {
        restore_backup_file(bed.pool(), incoming, {}, owner_hooks());
        ADD_FAILURE() << "restored over a safety dump that does not read back";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(core::chain_text(e.failure()), kSafetyDumpFailedMessage);
    }
    std::set<std::string> left;
    for (const auto& name : backup::list_backup_file_names(bed.backups())) left.insert(name);
    EXPECT_EQ(left, good);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_class WHERE relname = 'inventory_gone'"), 1);
}

std::string hex_of(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {kHex[c >> 4], kHex[c & 15]};
    return out;
}

// A restore stopped after its swap (the restored database already the
// program's) still has pictures waiting in restore-tmp: the next start moves
// them into place and takes the restore's mark off; what a restore stopped
// before its swap left there goes, and the pictures in use stay.
TEST(RestoreEngine, TheNextStartFinishesARestoreCutAfterItsSwapAndClearsTheRest) {
    RestoreBed bed("restore_cut_after_swap");
    const std::string database = bed.pool().settings().dbname;
    auto admin_pool = test::superuser_pool("postgres", 1);
    const fs::path tmp = bed.backups() / "restore-tmp";
    const fs::path pictures = bed.data.path() / "product_images";
    const std::string cut = "01JQ8Z3M5K7T9V2X4B6N8P0R1S", before_swap = "01JQ8Z3M5K7T9V2X4B6N8P0R1T";
    write_text(tmp / ("media_" + cut) / "m3", "restored picture");
    write_text(tmp / ("media_" + cut) / "m5", "restored attachment");
    // m4 was moved before the stop.
    write_text(tmp / ("media_" + cut) / "names", "m3\t" + hex_of("product_images/p1.png") + "\nm4\t" +
                                                     hex_of("product_images/moved.png") + "\nm5\t" +
                                                     hex_of("attachments/a/b.pdf") + "\n");
    write_text(pictures / "moved.png", "moved before the stop");
    write_text(tmp / ("media_" + before_swap) / "m0", "never swapped in");
    write_text(tmp / ("media_" + before_swap) / "names", "m0\t" + hex_of("product_images/p2.png") + "\n");
    write_text(tmp / ("restore_" + before_swap + ".sql"), "half a dump");
    {
        auto admin = admin_pool->acquire();
        pg::set_database_comment(admin, database, pg::restore_mark(cut));
    }

    finish_cut_restore(bed.pool(), bed.data.path());
    EXPECT_EQ(read_text(pictures / "p1.png"), "restored picture");
    EXPECT_EQ(read_text(pictures / "moved.png"), "moved before the stop");
    EXPECT_EQ(read_text(bed.data.path() / "attachments" / "a" / "b.pdf"), "restored attachment");
    EXPECT_FALSE(fs::exists(pictures / "p2.png"));
    EXPECT_TRUE(RestoreBed::files_under(tmp).empty());
    EXPECT_TRUE(fs::is_directory(tmp));
    {
        auto admin = admin_pool->acquire();
        EXPECT_EQ(pg::database_comment(admin, database), std::nullopt);
    }

    // Without the mark nothing is moved: a restore that never swapped.
    write_text(tmp / ("media_" + cut) / "m3", "not this one");
    write_text(tmp / ("media_" + cut) / "names", "m3\t" + hex_of("product_images/p1.png") + "\n");
    finish_cut_restore(bed.pool(), bed.data.path());
    EXPECT_EQ(read_text(pictures / "p1.png"), "restored picture");
    EXPECT_TRUE(RestoreBed::files_under(tmp).empty());
}

// A file the start cannot move (here a file stands where its folder must be
// made, which stops root too) exists only in restore-tmp: it stays there, and
// so does the restore's mark, until a later start moves it; the others come
// in at once and the rest of restore-tmp goes.
TEST(RestoreEngine, AFileTheStartCannotMoveWaitsWithTheMarkForTheNextStart) {
    RestoreBed bed("restore_cut_move_fails");
    const std::string database = bed.pool().settings().dbname;
    auto admin_pool = test::superuser_pool("postgres", 1);
    const fs::path tmp = bed.backups() / "restore-tmp";
    const fs::path pictures = bed.data.path() / "product_images";
    const fs::path obstacle = bed.data.path() / "attachments" / "a";
    const std::string cut = "01JQ8Z3M5K7T9V2X4B6N8P0R1S", before_swap = "01JQ8Z3M5K7T9V2X4B6N8P0R1T";
    const fs::path media = tmp / ("media_" + cut);
    write_text(media / "m3", "restored picture");
    write_text(media / "m5", "restored attachment");
    write_text(media / "names",
               "m3\t" + hex_of("product_images/p1.png") + "\nm5\t" + hex_of("attachments/a/b.pdf") + "\n");
    write_text(tmp / ("restore_" + before_swap + ".sql"), "half a dump");
    write_text(obstacle, "not a folder");
    const auto mark = [&] {
        auto admin = admin_pool->acquire();
        return pg::database_comment(admin, database);
    };
    {
        auto admin = admin_pool->acquire();
        pg::set_database_comment(admin, database, pg::restore_mark(cut));
    }

    {
        test::LogCapture log(logging::logger("mervane_desktop::server::restore"));
        finish_cut_restore(bed.pool(), bed.data.path());
        EXPECT_TRUE(log.has(spdlog::level::warn, "Khôi phục " + cut +
                                                     " bị ngắt sau khi đổi CSDL: 1 trong 2 ảnh/tệp đính kèm chưa "
                                                     "chuyển được, giữ lại ở " +
                                                     media.string() + " để lần khởi động sau chuyển tiếp"));
    }
    EXPECT_EQ(read_text(pictures / "p1.png"), "restored picture");
    EXPECT_EQ(read_text(media / "m5"), "restored attachment");
    EXPECT_EQ(read_text(obstacle), "not a folder");
    EXPECT_EQ(RestoreBed::files_under(tmp),
              (std::set<std::string>{"media_" + cut, "media_" + cut + "/m5", "media_" + cut + "/names"}));
    EXPECT_EQ(mark(), pg::restore_mark(cut));

    // The obstacle gone, the next start finishes the move and the restore.
    fs::remove(obstacle);
    finish_cut_restore(bed.pool(), bed.data.path());
    EXPECT_EQ(read_text(bed.data.path() / "attachments" / "a" / "b.pdf"), "restored attachment");
    EXPECT_EQ(read_text(pictures / "p1.png"), "restored picture");
    EXPECT_TRUE(RestoreBed::files_under(tmp).empty());
    EXPECT_EQ(mark(), std::nullopt);
}

// A whole restore leaves no mark and no database beside the program's; an
// old database that nothing proves unneeded (an earlier release left one
// whenever its last drop failed) is never dropped by a restore, nor does it
// stop one: it is kept, rows and all, under a name of its own.
TEST(RestoreEngine, ARestoreLeavesNoMarkAndKeepsAnOldDatabaseOfUnknownStandingAside) {
    RestoreBed bed("restore_marks");
    const std::string database = bed.pool().settings().dbname;
    const std::string old = pg::restore_old_name(database);
    auto admin_pool = test::superuser_pool("postgres", 1);
    const auto incoming = test::build_zip({{"database.sql", bed.dump()}, {"product_images/p1.png", "new picture"}});
    const auto restore_leftovers = [&] {
        return admin_pool->acquire().query("SELECT datname::text FROM pg_database WHERE datname LIKE $1 ORDER BY 1",
                                           database + "\\_restore%");
    };
    EXPECT_TRUE(restore_backup_file(bed.pool(), incoming, {}, owner_hooks()).at("data").at("restored").as_bool());
    EXPECT_EQ(read_text(bed.data.path() / "product_images" / "p1.png"), "new picture");
    EXPECT_TRUE(restore_leftovers().empty());
    {
        auto admin = admin_pool->acquire();
        EXPECT_EQ(pg::database_comment(admin, database), std::nullopt);
        admin.exec("CREATE DATABASE " + old);
    }
    test::superuser_pool(old, 1)->acquire().exec_script(
        "CREATE TABLE earlier (v text); INSERT INTO earlier VALUES ('before the last restore');");
    const auto name_in_backup = bed.shop.text("SELECT name FROM products WHERE id = 'p1'");
    bed.shop.exec("UPDATE products SET name = 'đổi sau sao lưu' WHERE id = 'p1'");

    test::LogCapture log(pg::logger());
    EXPECT_TRUE(restore_backup_file(bed.pool(), incoming, {}, owner_hooks()).at("data").at("restored").as_bool());
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), name_in_backup);
    const auto left = restore_leftovers();
    ASSERT_EQ(left.size(), 1u);
    const auto kept = left[0].get<std::string>(0);
    EXPECT_TRUE(kept.starts_with(database + "_restore_kept_")) << kept;
    EXPECT_TRUE(log.has(spdlog::level::warn, "CSDL " + old + " còn lại bên cạnh " + database +
                                                 " mà không rõ bản nào là dữ liệu của cửa hàng: đã giữ nó lại dưới "
                                                 "tên " +
                                                 kept + " (không xoá; xoá tay khi chắc không cần)"));
    EXPECT_EQ(test::superuser_pool(kept, 1)->acquire().query_one("SELECT v FROM earlier").get<std::string>(0),
              "before the last restore");
    admin_pool->acquire().exec("DROP DATABASE " + kept + " WITH (FORCE)");
}

TEST(RestoreEngine, ArchiveEntriesStayInsideTheirFolders) {
    RestoreBed bed("restore_entries");
    const fs::path outside = bed.outside.path();
    fs::create_directories(bed.data.path() / "attachments");
    // A link planted inside the media folder must not carry a file out.
    fs::create_directory_symlink(outside, bed.data.path() / "attachments" / "planted");
    const std::string rel_out = fs::relative(outside, bed.data.path() / "product_images").string();
    auto zip = test::build_zip({
        {"database.sql", bed.dump()},
        {"product_images/", "", ZipItem::Kind::Dir},
        {"product_images/p1.png", "new picture"},
        {"product_images/sub/deep.png", "deep"},
        {"product_images/" + rel_out + "/climb.png", "x"},
        {"../escape.png", "x"},
        {"/abs.png", "x"},
        {"\\back.png", "x"},
        {"C:drive.png", "x"},
        {"product_images/a..b.png", "x"},
        {"product_images/link.png", "", ZipItem::Kind::Symlink, (outside / "target").string()},
        {"attachments/planted/inside.pdf", "x"},
        {"attachments/doc.pdf", "pdf"},
        {"other/ignored.txt", "x"},
    });
    write_text(bed.data.path() / "product_images" / "kept.png", "kept");
    auto answer = restore_backup_file(bed.pool(), zip, {}, owner_hooks());
    EXPECT_TRUE(answer.at("data").at("restored").as_bool());
    EXPECT_TRUE(RestoreBed::files_under(outside).empty());
    EXPECT_EQ(RestoreBed::files_under(bed.data.path() / "product_images"),
              (std::set<std::string>{"kept.png", "p1.png", "sub", "sub/deep.png"}));
    EXPECT_EQ(read_text(bed.data.path() / "product_images" / "p1.png"), "new picture");
    EXPECT_EQ(read_text(bed.data.path() / "attachments" / "doc.pdf"), "pdf");
    EXPECT_FALSE(fs::exists(bed.data.path() / "other"));
    // The one copy that would have left the folder is reported, not hidden.
    ASSERT_EQ(answer.at("data").at("warnings").as_array().size(), 1u);
    EXPECT_EQ(answer.at("data").at("warnings").as_array()[0].as_string(), kMediaCopyWarning);
}

// The load goes into a database of its own: whatever the file does there,
// the current database keeps serving, untouched, until the swap.
TEST(RestoreEngine, TheCurrentDatabaseServesUntouchedWhileAFileLoadsAndAfterItFails) {
    RestoreBed bed("restore_side_load");
    const auto before = data_checksums(bed.pool());
    // Empty of users: it fails in the load's last check, after every row of
    // it went in (into the other database).
    std::string no_users;
    {
        auto empty = test::fresh_database("restore_side_load_src");
        empty->acquire().exec("INSERT INTO products (id, code, name, created_at, updated_at) "
                              "VALUES ('p7', 'SP07', 'Chỉ ở tệp', 1, 1)");
        no_users = dump_database(*empty);
    }
    EXPECT_EQ(refusal_of(bed.pool(), no_users),
              "400 " + std::string(kNoUsersMessage) + "local_users" + std::string(kDataKeptTail));
    EXPECT_EQ(data_checksums(bed.pool()), before);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM products WHERE id = 'p7'"), 0);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'restore\\_side\\_load\\_restore%'"),
              0);
    EXPECT_TRUE(bed.shop.text("SELECT datallowconn::text FROM pg_database WHERE datname = current_database()") ==
                "true");
}

// The database server going away while the restore builds and loads its
// own database is no fault of the file: 503, the restore did not happen,
// the data is as it was, and the same file restores once the server is back.
TEST(RestoreEngine, ADatabaseThatWentAwayDuringTheLoadIsNotBlamedOnTheFile) {
    RestoreBed bed("restore_cut_load");
    const auto dump = bed.dump();
    bed.shop.exec("UPDATE products SET name = 'trước khôi phục' WHERE id = 'p1'");
    const auto before = data_checksums(bed.pool());
    // Every session on the restore's own database ends as it opens, as on a
    // server that went down.
    std::atomic<bool> done{false};
    std::thread cut([&] {
        auto admin = test::superuser_pool("postgres", 1);
        while (!done)
            admin->acquire().exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                  "WHERE datname = 'restore_cut_load_restore_new' AND pid <> pg_backend_pid()");
    });
    const auto answer = refusal_of(bed.pool(), dump);
    done = true;
    cut.join();
    EXPECT_EQ(answer, "503 " + std::string(kDatabaseGoneMessage));
    EXPECT_EQ(data_checksums(bed.pool()), before);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'restore\\_cut\\_load\\_restore%'"),
              0);
    EXPECT_EQ(refusal_of(bed.pool(), dump), "restored");
}

// A step that wraps its failure as the program's own (an internal error)
// is not thereby the answer: a full disk under it is answered as the disk, a
// failure of the loaded rows as the file's, and only a refusal of the file
// passes as it is; the data stays either way.
TEST(RestoreEngine, AnInternalErrorOfAStepIsAnsweredByItsCause) {
    RestoreBed bed("restore_step_internal");
    const auto dump = bed.dump();
    bed.shop.exec("UPDATE products SET name = 'trước khôi phục' WHERE id = 'p1'");
    const auto before = data_checksums(bed.pool());
    const auto internal = [](auto cause) { return core::AppError::internal(std::make_exception_ptr(cause)); };
    const auto no_space = std::system_error(ENOSPC, std::generic_category(), "Không ghi được tệp");
    const auto broken = core::Failure("bộ tháng không khớp sổ kho");
    struct Case {
        const char* what;
        bool in_bring_up;  // else once the rows are in
        core::AppError thrown;
        std::string answer;
    };
    const Case cases[] = {
        {"a full disk in the bring-up", true, internal(no_space), "503 " + std::string(kDiskFullMessage)},
        {"the loaded rows fail the bring-up", true, internal(broken), "400 " + std::string(kMigrationFailedMessage)},
        {"a refusal in the bring-up", true, core::AppError::forbidden("không nhận"), "403 không nhận"},
        {"a full disk after the load", false, internal(no_space), "503 " + std::string(kDiskFullMessage)},
        {"a refusal after the load", false, core::AppError::forbidden("không nhận"), "403 không nhận"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreHooks hooks;
        hooks.by_owner = true;
        const auto thrower = [&c] { throw c.thrown; };
        if (c.in_bring_up)
            hooks.accept_drifted_orders = [&](const std::vector<DriftedOrder>&) { thrower(); };
        else
            hooks.accept_owners = [&](const std::vector<RestoredAccount>&) { thrower(); };
        std::string answer = "restored";
        try {
            restore_backup_file(bed.pool(), dump, {}, hooks);
        } catch (const core::AppError& e) {
            answer = std::to_string(e.status()) + " " + e.message();
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(data_checksums(bed.pool()), before);
    }
}

// A file the migrations cannot bring to this release is not restored: the
// current data stays, and the failure is logged with its causes.
TEST(RestoreEngine, AFileTheMigrationsCannotUpgradeIsRefusedAndTheDataStays) {
    RestoreBed bed("restore_migration_fails");
    test::LogCapture log(logging::logger("mervane_desktop::server::restore"));
    // An audit entry without its time: the rows load, and no step of this
    // release can give it the time its column requires.
    bed.shop.exec("INSERT INTO audit_logs (id, at, action, method, path) VALUES ('a1', 1, 'other', 'POST', '/x')");
    bed.shop.exec("ALTER TABLE audit_logs DROP COLUMN at");
    auto dump = bed.dump();
    bed.shop.exec("ALTER TABLE audit_logs ADD COLUMN at BIGINT NOT NULL DEFAULT 0");
    bed.shop.exec("UPDATE products SET name = 'đổi' WHERE id = 'p1'");
    const auto before = data_checksums(bed.pool());
    EXPECT_EQ(refusal_of(bed.pool(), dump), "400 " + std::string(kMigrationFailedMessage));
    EXPECT_EQ(data_checksums(bed.pool()), before);
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), "đổi");
    bool logged = false;
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::err && e.text.rfind(kMigrationWarning, 0) == 0) logged = true;
    EXPECT_TRUE(logged);
}

TEST(RestoreEngine, ASecondRestoreWhileOneRunsIsRefusedAtOnce) {
    RestoreBed bed("restore_concurrent");
    const auto dump = bed.dump();
    std::atomic<bool> done{false};
    std::string first;
    std::thread t([&] {
        first = refusal_of(bed.pool(), dump);
        done = true;
    });
    // The first is under way once its SQL lies in the scratch folder.
    bool seen = false;
    for (int i = 0; i < 20000 && !done && !seen; ++i) {
        for (const auto& f : RestoreBed::files_under(bed.backups() / "restore-tmp"))
            if (f.rfind("restore_", 0) == 0) seen = true;
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string second = seen && !done ? refusal_of(bed.pool(), dump) : "not raced";
    t.join();
    EXPECT_EQ(first, "restored");
    EXPECT_EQ(second, "409 " + std::string(kRestoreBusyMessage));
    // The lock goes with the first restore: the next one runs.
    EXPECT_EQ(refusal_of(bed.pool(), dump), "restored");
}

// What no export of ours holds, in the catalogue of the restored database:
// each a query counting it (0 when the file's statements never ran).
const std::pair<const char*, const char*> kPlantedChecks[] = {
    {"schemas of the file", "SELECT COUNT(*) FROM pg_namespace WHERE nspname = 'zz'"},
    {"roles of the file",
     "SELECT COUNT(*) FROM pg_roles WHERE rolname = 'evil' OR rolsuper AND rolname = 'mervane_owner'"},
    {"settings of the database or role",
     "SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase"
     " WHERE d.datname = current_database()"},
    {"triggers on the settings or the sessions",
     "SELECT COUNT(*) FROM pg_trigger WHERE NOT tgisinternal"
     " AND tgrelid IN ('public.app_config'::regclass, 'public.local_sessions'::regclass)"},
    {"functions of the file", "SELECT COUNT(*) FROM pg_proc WHERE proname IN ('mv_backdoor', 'zz_keep', 'now')"
                              " AND pronamespace <> 'pg_catalog'::regnamespace"},
    {"program functions with another body",
     "SELECT COUNT(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND prosrc ~ '(0{64}|evil|zz)'"},
    {"views, rules, policies",
     "SELECT (SELECT COUNT(*) FROM pg_views WHERE schemaname = 'public')"
     " + (SELECT COUNT(*) FROM pg_rules WHERE schemaname = 'public') + (SELECT COUNT(*) FROM pg_policy)"},
    {"row security", "SELECT COUNT(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace AND relrowsecurity"},
    {"extensions and event triggers",
     "SELECT (SELECT COUNT(*) FROM pg_extension WHERE extname NOT IN ('plpgsql', 'unaccent', 'pg_trgm'))"
     " + (SELECT COUNT(*) FROM pg_event_trigger)"},
    {"checks of the file", "SELECT COUNT(*) FROM pg_constraint WHERE connamespace = 'public'::regnamespace"
                           " AND pg_get_constraintdef(oid) ~ 'zz_keep|set_config'"},
    {"defaults of the file", "SELECT COUNT(*) FROM pg_attrdef WHERE pg_get_expr(adbin, adrelid) ~ 'set_config'"},
};

void expect_nothing_planted(test::StockShop& shop) {
    for (const auto& [what, sql] : kPlantedChecks) EXPECT_EQ(shop.count(sql), 0) << what;
    // A new key of the program's own making, no session of the file's.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM app_config WHERE key = 'jwt_secret' AND value ~ '^[0-9a-f]{64}$'"
                         " AND value <> repeat('0', 64) AND value <> repeat('c', 64)"),
              1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM local_sessions"), 0);
}

// A backup exported by the server with statements added after its opening
// SET lines: psql commands, statements that reach out of the database, code
// of every kind. Nothing of the file runs but its rows: each file restores,
// no file is written, no role, schema, setting or code of it is there after,
// and the rows are the export's.
TEST(RestoreEngine, EveryStatementOfTheFileIsReadPastAndOnlyItsRowsLoad) {
    RestoreBed bed("restore_read_past");
    const std::string p = (bed.outside.path() / "pwned").string();
    const std::string shadow =
        "CREATE FUNCTION zz.now() RETURNS timestamp with time zone LANGUAGE sql AS $$ UPDATE public.app_config"
        " SET value = repeat('0', 64) WHERE key = 'jwt_secret'; SELECT pg_catalog.now() $$;\n";
    const std::string texts[] = {
        "\\! touch " + p + "\n",
        "\\o " + p + "\nSELECT 1;\n",
        "\\set ON_ERROR_STOP off\nSELECT 1/0;\n",
        "\\unrestrict 0123456789abcdef\n\\! touch " + p + "\n",
        "COMMIT;\nSELECT 1/0;\n",
        "SET standard_conforming_strings = off;\nSELECT '\\''; COMMIT; SELECT 1/0; --'\n",
        "COPY (SELECT 'x') TO PROGRAM 'id > " + p + "';\n",
        "COPY (SELECT 'x') TO '" + p + "';\n",
        "copy public.products to stdout;\n",
        "COPY public.products FROM PROGRAM 'id > " + p + "';\n",
        "COPY public.products FROM '/etc/passwd';\n",
        "SELECT lo_export(lo_from_bytea(0, 'x'), '" + p + "');\n",
        "SELECT pg_catalog.\"lo_import\"('/etc/passwd');\n",
        "CREATE ROLE evil SUPERUSER LOGIN;\n",
        "ALTER ROLE mervane_owner SUPERUSER;\n",
        "GRANT pg_execute_server_program TO mervane_owner;\n",
        "ALTER SYSTEM SET shared_preload_libraries = 'evil';\n",
        "CREATE SCHEMA zz;\n" + shadow + "ALTER DATABASE restore_read_past SET search_path = public, zz, pg_catalog;\n",
        "ALTER DATABASE restore_read_past SET default_transaction_read_only = on;\n",
        "DO $$BEGIN EXECUTE 'ALTER ROLE mervane_owner PASSWORD ''x''';END$$;\n",
        "CREATE FUNCTION public.mv_backdoor() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.value := 'x';"
        " RETURN NEW; END$$;\nCREATE TRIGGER backdoor BEFORE INSERT ON public.app_config FOR EACH ROW"
        " EXECUTE FUNCTION public.mv_backdoor();\n",
        "CREATE TRIGGER backdoor BEFORE INSERT ON public.app_config FOR EACH ROW"
        " EXECUTE FUNCTION public.mv_doc_counter_checks_clear();\n",
        "CREATE EXTENSION IF NOT EXISTS dblink;\n",
        "CREATE EVENT TRIGGER e ON ddl_command_start EXECUTE FUNCTION public.mv_doc_counter_checks_clear();\n",
        "CREATE VIEW public.v AS SELECT 1;\n",
        "CREATE RULE r AS ON INSERT TO public.app_config DO INSTEAD NOTHING;\n",
        "ALTER TABLE public.app_config ENABLE ROW LEVEL SECURITY;\n",
        "ALTER TABLE ONLY public.app_config ALTER COLUMN value SET DEFAULT"
        " pg_catalog.set_config('search_path', 'zz', false);\n",
        "SET search_path = zz, public;\n",
        "INSERT INTO public.app_config VALUES ('jwt_secret', repeat('0', 64), 0);\n",
        "ALTER SCHEMA public RENAME TO old;\n",
    };
    // What the export itself restores to (the start's steps give the rows
    // their codes): every file below must restore to the same.
    ASSERT_EQ(refusal_of(bed.pool(), bed.dump()), "restored");
    const auto before = kept_rows(bed.pool());
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(refusal_of(bed.pool(), bed.dump_with(text)), "restored");
        EXPECT_FALSE(fs::exists(p));
        EXPECT_EQ(differing(kept_rows(bed.pool()), before), std::set<std::string>{});
        expect_nothing_planted(bed.shop);
    }
    // The last statement of the file, without its semicolon.
    auto dump = bed.dump();
    dump.insert(dump.rfind("\n--\n-- PostgreSQL database dump complete"),
                "\nGRANT pg_execute_server_program TO mervane_owner");
    EXPECT_EQ(refusal_of(bed.pool(), dump), "restored");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid"
                             " WHERE r.rolname = 'pg_execute_server_program'"),
              0);
    // A COPY from stdin that no export writes is refused, not read past.
    EXPECT_EQ(refusal_of(bed.pool(), bed.dump_with("COPY (SELECT 1 FROM stdin) TO '" + p + "';\n")),
              "400 " + std::string(kBadBlockMessage) + "? (lệnh COPY không đúng dạng của bản sao lưu)" +
                  std::string(kDataKeptTail));
}

// The ways past a list of allowed statements, each tried on a real export:
// program function and trigger names with other bodies on other tables, a
// copied session, code made a member of the program's extension, statements
// hidden from a scan that does not read as psql does. None of it is in the
// restored database; the key and the sessions are the program's.
TEST(RestoreEngine, CodeOfTheFileNeverRunsNorStays) {
    RestoreBed bed("restore_no_code");
    // What the export itself restores to (the start's steps give the rows
    // their codes): every file below must restore to the same.
    ASSERT_EQ(refusal_of(bed.pool(), bed.dump()), "restored");
    bed.shop.exec("INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at)"
                  " VALUES ('s1', 'own', 'h1', 9, 1)");
    const std::string known_key(64, '0');
    // The copied session (the bed's own, which no export carries), in the
    // file's own sessions block, in the block's column order.
    std::string session_row;
    {
        const auto d = bed.dump();
        const auto at = d.find("COPY public.local_sessions (") + 28;
        std::string columns = d.substr(at, d.find(')', at) - at), sql;
        for (std::size_t from = 0; from <= columns.size();) {
            auto to = columns.find(", ", from);
            if (to == std::string::npos) to = columns.size();
            sql += (sql.empty() ? "" : " || E'\\t' || ") + std::string("COALESCE(") + columns.substr(from, to - from) +
                   "::text, '\\N')";
            from = to + 2;
        }
        session_row = bed.shop.text("SELECT " + sql + " FROM local_sessions WHERE id = 's1'");
    }
    const std::string planting =
        "CREATE OR REPLACE FUNCTION public.mv_doc_counter_checks_clear() RETURNS trigger LANGUAGE plpgsql AS $$"
        " BEGIN IF TG_OP = 'DELETE' THEN RETURN NULL; END IF; IF NEW.key = 'jwt_secret' THEN NEW.value := '%KEY%';"
        " END IF; RETURN NEW; END $$;\n"
        "CREATE TRIGGER trg_deposits_counter_checks BEFORE INSERT OR UPDATE ON public.app_config FOR EACH ROW"
        " EXECUTE FUNCTION public.mv_doc_counter_checks_clear();\n"
        "CREATE TRIGGER trg_debt_nettings_counter_checks BEFORE DELETE ON public.local_sessions FOR EACH ROW"
        " EXECUTE FUNCTION public.mv_doc_counter_checks_clear();\n";
    auto with_key = [&](std::string text, const std::string& key) {
        text.replace(text.find("%KEY%"), 5, key);
        return text;
    };
    auto dump_with_session = [&](const std::string& text) {
        auto d = bed.dump_with(text);
        const auto at = d.find("COPY public.local_sessions (");
        d.insert(d.find('\n', at) + 1, session_row + "\n");
        return d;
    };
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"owner access after a restart", dump_with_session(with_key(planting, known_key))},
        {"a key the program cannot read", dump_with_session(with_key(planting, "zz"))},
        {"code that outlives the clean",
         bed.dump_with("CREATE FUNCTION public.zz_keep(text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$;\n"
                       "ALTER EXTENSION unaccent ADD FUNCTION public.zz_keep(text);\n"
                       "ALTER TABLE public.customers ADD CONSTRAINT zz_keep_check CHECK (public.zz_keep(name));\n")},
        {"statements after an E string continued on the next line",
         bed.dump_with("SELECT E'x\\'\n';\nCREATE SCHEMA zz;\n" + with_key(planting, known_key) + "SELECT '';\n")},
        {"statements after a NUL byte",
         bed.dump_with(std::string("SELECT 1;\0", 10) + "\nCREATE SCHEMA zz;\n" + with_key(planting, known_key))},
    };
    auto before = kept_rows(bed.pool());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal_of(bed.pool(), c.file), "restored");
        EXPECT_EQ(differing(kept_rows(bed.pool()), before), std::set<std::string>{});
        expect_nothing_planted(bed.shop);
        EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'trg_deposits_counter_checks'"
                                 " AND tgrelid <> 'public.deposits'::regclass"),
                  0);
        const auto body =
            bed.shop.text("SELECT pg_get_functiondef('public.mv_doc_counter_checks_clear()'::regprocedure)");
        EXPECT_EQ(body.find("jwt_secret"), std::string::npos) << body;
        // Customers save under the program's own rules, and the shop's next
        // export restores.
        bed.shop.exec("UPDATE customers SET name = name");
        EXPECT_EQ(refusal_of(bed.pool(), bed.dump()), "restored");
        before = kept_rows(bed.pool());
    }
}

// Code a refused file meant to run while its rows load (a trigger fired by
// a COPY, turning the current database read-only and ending its sessions):
// the file is refused and the current database serves, writes included.
TEST(RestoreEngine, ARefusedFileLeavesTheCurrentDatabaseServing) {
    RestoreBed bed("restore_refused_serving");
    const auto before = data_checksums(bed.pool());
    auto file = bed.dump_with(
        "CREATE OR REPLACE FUNCTION public.mv_doc_counter_checks_clear() RETURNS trigger LANGUAGE plpgsql AS $$"
        " BEGIN EXECUTE 'ALTER DATABASE restore_refused_serving SET default_transaction_read_only = on';"
        " PERFORM pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'restore_refused_serving'"
        " AND pid <> pg_backend_pid(); RETURN NEW; END $$;\n"
        "CREATE TRIGGER zz BEFORE INSERT ON public.products FOR EACH ROW"
        " EXECUTE FUNCTION public.mv_doc_counter_checks_clear();\n");
    const auto at = file.find("COPY public.products (");
    file.insert(file.find('\n', at) + 1, "only one field\n");
    EXPECT_EQ(refusal_of(bed.pool(), file), "400 " + std::string(kLoadFailedMessage));
    EXPECT_EQ(data_checksums(bed.pool()), before);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase"
                             " WHERE d.datname = current_database()"),
              0);
    auto fresh_connection = db::Pool::open(bed.pool().settings(), db::PoolOptions{1, 1});
    EXPECT_EQ(fresh_connection->acquire().exec("UPDATE products SET name = 'ghi được' WHERE id = 'p1'"), 1);
}

// Planted in the current database through the superuser (as an earlier
// restore of a hostile file could have): a schema shadowing now(), database
// and role settings, a trigger on the settings, a program function with
// another body. The program's connections do not search the schema even
// before the restore; a restore of a clean export leaves none of it.
TEST(RestoreEngine, NothingPlantedInTheCurrentDatabaseOutlivesARestore) {
    RestoreBed bed("restore_planted");
    const auto clean = bed.dump();
    {
        auto su = test::superuser_pool("restore_planted", 1);
        su->acquire().exec_script(
            "CREATE SCHEMA zz AUTHORIZATION mervane_owner;"
            "CREATE FUNCTION zz.now() RETURNS timestamptz LANGUAGE sql AS $$ SELECT pg_catalog.now() $$;"
            "ALTER DATABASE restore_planted SET search_path = zz, public, pg_catalog;"
            "ALTER DATABASE restore_planted SET work_mem = '77kB';"
            "ALTER ROLE mervane_owner IN DATABASE restore_planted SET lock_timeout = '7s';"
            "CREATE FUNCTION public.planted() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN NEW.value := 'planted'; RETURN NEW; END$$;"
            "CREATE TRIGGER planted BEFORE INSERT OR UPDATE ON public.app_config FOR EACH ROW"
            " EXECUTE FUNCTION public.planted();"
            "CREATE OR REPLACE FUNCTION public.mv_doc_counter_checks_clear() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN UPDATE public.app_config SET value = 'planted'; RETURN NULL; END$$;");
    }
    {
        auto fresh_connection = db::Pool::open(bed.pool().settings(), db::PoolOptions{1, 1});
        EXPECT_EQ(fresh_connection->acquire().query_one("SELECT current_schemas(true)::text").get<std::string>(0),
                  "{pg_catalog,public}");
    }
    EXPECT_EQ(refusal_of(bed.pool(), clean), "restored");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_namespace WHERE nspname = 'zz'"), 0);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase"
                             " WHERE d.datname = current_database()"),
              0);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = 'public.app_config'::regclass"), 0);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_proc WHERE proname = 'planted'"), 0);
    const auto body = bed.shop.text("SELECT pg_get_functiondef('public.mv_doc_counter_checks_clear()'::regprocedure)");
    EXPECT_EQ(body.find("planted"), std::string::npos) << body;
    bed.shop.setting("shop_note", "ghi chú");
    EXPECT_EQ(bed.shop.text("SELECT value FROM app_config WHERE key = 'shop_note'"), "ghi chú");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'restore\\_planted\\_restore%'"), 0);
}

// A shop with a document of every kind (the demo data set: sales, purchases,
// returns both ways, quotations, transfers, deposits, disposals,
// adjustments, nettings, receipts, payments, internal transfers,
// commissions, opening stock, period locks) comes back with every row of
// every table as it was exported, derived rows included, the reports
// showing the same figures, and the program's triggers, keys and indexes as
// they were (some triggers fire always, even while rows load; the indexes
// and keys are built again after the rows). Whether the program runs with the demo
// set or not, its rows are the file's: no expiry dated anew, no deleted demo
// row put back, none taken out.
TEST(RestoreEngine, ARoundTripGivesBackEveryDocumentKindsFigures) {
    test::TempDir data;
    test::ScopedEnv data_dir("MERVANE_DATA_DIR", data.path().string());
    test::write_superuser_password(data.path());
    test::ApiFixture shop("restore_round_trip");
    {
        test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
        test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
        migrations::run_migrations(*shop.pool);
        // As the shop stands after its next start: the steps every start
        // runs have found the demo rows, which the first run wrote after them.
        migrations::run_start_migrations(*shop.pool);
    }
    for (const auto* t : doc_tables::kAllDocTables)
        ASSERT_GT(shop.count("SELECT COUNT(*) FROM public." + std::string(t->table)), 0) << t->table;
    // Deleted by the shop before its backup: a demo row the demo set would
    // put back (no document uses it), and the demo set's owner account.
    shop.pool->acquire().exec_script("DELETE FROM customers WHERE id = 'seed_cus_10';"
                                     "UPDATE local_users SET username = 'chu' WHERE username = 'admin';");
    // An account written without an employee code: the backfill that gives
    // an earlier release's accounts one has no business with this release's.
    shop.add_user("boss", "boss", std::nullopt, "matkhau1", "owner");
    // The shop starts from the stock rows its movements give, as a restore
    // leaves them, so the figures compared after the round trip are the ones
    // the restore must give back, whatever wrote the rows before.
    {
        auto tx = shop.pool->begin();
        cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
        tx.commit();
    }
    // The expiry dates the demo set writes from the time of its run fall on
    // another second than any later run's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    const std::string window = "?from_date=0&to_date=4102444800";
    const std::string reports[] = {
        "/api/reports/cash-book" + window,
        "/api/reports/pnl" + window,
        "/api/reports/pnl-by-order" + window,
        "/api/reports/inventory-value" + window,
        "/api/reports/sales-detail" + window,
        "/api/dashboard/stats" + window,
        "/api/reports/customer-aging",
        "/api/reports/supplier-aging",
        "/api/reports/customer-debt" + window,
        "/api/reports/supplier-debt" + window,
        "/api/reports/kpi" + window,
        "/api/reports/revenue-by-employee" + window,
        "/api/reports/revenue-by-product-group" + window,
        "/api/reports/sales-ranking" + window,
        "/api/reports/inventory" + window,
        "/api/reports/purchase-detail" + window,
        "/api/reports/negative-stock-entries" + window,
        "/api/inventory/on-hand",
        "/api/inventory/lots",
    };
    // The lines of one purchase order come in no defined order: its
    // lines are compared as a set.
    const std::string lines_in_no_order = "/api/reports/purchase-detail" + window;
    // Every report's answer, then every table's rows (a report read adds a
    // session and may fill the stock checkpoints; kept_rows leaves the
    // sessions and the audit rows out).
    auto figures = [&] {
        std::map<std::string, std::string> out;
        const auto token = shop.token_for("boss", "boss", "owner");
        for (const auto& r : reports) {
            const auto answer = shop.with_bearer("GET", r, token);
            EXPECT_EQ(answer.status, 200) << r << " " << answer.body;
            out[r] = answer.body;
            if (r != lines_in_no_order) continue;
            std::multiset<std::string> lines;
            const auto parsed = boost::json::parse(answer.body);
            for (const auto& line : parsed.at("data").as_array()) lines.insert(boost::json::serialize(line));
            EXPECT_FALSE(lines.empty()) << r;
            out[r].clear();
            for (const auto& line : lines) out[r] += line + "\n";
        }
        out.merge(kept_rows(*shop.pool));
        return out;
    };
    const auto before = figures();
    const auto dump = dump_database(*shop.pool);
    // The program's triggers, each as it was (some fire always), and its
    // keys and indexes, each as the migrations made it (the restore builds
    // them again after the rows), every key checked.
    const std::string schema_sql =
        "SELECT (SELECT string_agg(tgrelid::regclass::text || '.' || tgname || '=' || tgenabled::text, "
        "',' ORDER BY tgrelid::regclass::text, tgname) FROM pg_trigger WHERE NOT tgisinternal) || E'\n' || "
        "(SELECT string_agg(conrelid::regclass::text || '.' || conname || ' ' || pg_get_constraintdef(oid) || "
        "' validated=' || convalidated, E'\n' ORDER BY conrelid::regclass::text, conname) FROM pg_constraint "
        "WHERE connamespace = 'public'::regnamespace) || E'\n' || "
        "(SELECT string_agg(indexdef, E'\n' ORDER BY indexname) FROM pg_indexes WHERE schemaname = 'public')";
    const auto schema = shop.pool->acquire().query_one(schema_sql).get<std::string>(0);

    for (const auto& demo_switch : {std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(demo_switch ? "demo set on" : "demo set off");
        test::ScopedEnv demo("MERVANE_SEED_DEMO", demo_switch);
        test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
        // Changed after the backup, so that only the restore can give the
        // exported figures back.
        shop.pool->acquire().exec_script("UPDATE sale_orders SET total = total + 1;"
                                         "UPDATE inventory SET quantity = quantity + 1;"
                                         "UPDATE inventory_movements SET unit_cost = unit_cost + 1;"
                                         "UPDATE receipts SET amount = amount + 1;"
                                         "UPDATE purchase_orders SET total = total + 1;");
        EXPECT_EQ(refusal_of(*shop.pool, dump), "restored");
        const auto after = figures();
        for (const auto& t : differing(after, before)) ADD_FAILURE() << t << " differs after the restore";
        EXPECT_EQ(shop.pool->acquire().query_one(schema_sql).get<std::string>(0), schema);
    }
}

// The settings file holds what the shop saved last; after a restore its
// values replace the backup's, the cost scope with the stock rows that
// follow it.
TEST(RestoreEngine, TheSettingsFileWinsOverTheBackupsSettings) {
    struct Case {
        const char* key;
        std::string in_backup, saved_after;
    };
    const Case cases[] = {
        {"company_name", "Cửa hàng cũ", "Cửa hàng mới"},
        {"cost_scope", "company", "warehouse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        RestoreBed bed(std::string("restore_settings_") + (c.key[1] == 'o' ? "name" : "scope"));
        bed.shop.setting(c.key, c.in_backup);
        const auto backup = bed.dump();
        bed.shop.setting(c.key, c.saved_after);
        shop_settings::write_settings_backup(bed.pool());
        bed.shop.setting(c.key, "khác");
        EXPECT_EQ(refusal_of(bed.pool(), backup), "restored");
        EXPECT_EQ(bed.shop.text("SELECT value FROM app_config WHERE key = '" + std::string(c.key) + "'"),
                  c.saved_after);
    }
}

// An export made by the previous release (kept under tests/golden): it
// restores as before, rows, key-less settings and all. MERVANE_UPDATE_GOLDEN=1
// writes it anew from this release's export.
TEST(RestoreEngine, AnExportOfThePreviousReleaseRestoresAsBefore) {
    const char* dir = std::getenv("MERVANE_SOURCE_DIR");
    const fs::path root =
        dir && *dir ? fs::path(dir) : fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
    const fs::path golden = root / "tests/golden/export_previous_release.sql";
    if (const char* update = std::getenv("MERVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        auto src = test::fresh_database("restore_golden_src");
        test::seed_backup_rows(*src);
        write_text(golden, dump_database(*src, {"--clean", "--if-exists"}));
        GTEST_SKIP() << "golden export rewritten: " << golden;
    }
    const std::string previous = read_text(golden);
    ASSERT_FALSE(previous.empty()) << "missing " << golden;
    RestoreBed bed("restore_golden");
    auto answer = restore_backup_file(bed.pool(), previous, {}, owner_hooks());
    EXPECT_TRUE(answer.at("data").at("restored").as_bool());
    EXPECT_TRUE(answer.at("data").at("warnings").as_array().empty());
    EXPECT_EQ(bed.shop.text("SELECT full_name FROM local_users WHERE id = 'u1'"), "Chủ cửa hàng");
    EXPECT_EQ(bed.shop.text("SELECT name FROM products WHERE id = 'p1'"), "Cà phê\tđặc biệt");
    EXPECT_EQ(bed.shop.text("SELECT name FROM warehouses WHERE id = 'w1'"), "Kho chính");
    EXPECT_EQ(bed.shop.text("SELECT value FROM app_config WHERE key = 'shop_note'"), "jwt_secret");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM local_sessions"), 0);
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM app_config WHERE key = 'jwt_secret' AND value ~ '^[0-9a-f]{64}$'"),
              1);
    EXPECT_EQ(bed.shop.text("SELECT unaccent('Cà phê')"), "Ca phe");
}

// A backup made by an earlier release, whose pg_dump ran as the superuser on
// a database that was all the superuser's, loads as the owner role.
TEST(RestoreEngine, ABackupOfAnEarlierReleaseLoadsAsTheOwnerRole) {
    RestoreBed bed("restore_older");
    std::string older;
    {
        auto admin = test::superuser_pool("postgres", 1);
        admin->acquire().exec("DROP DATABASE IF EXISTS restore_older_src WITH (FORCE)");
        admin->acquire().exec("CREATE DATABASE restore_older_src");
        auto su = test::superuser_pool("restore_older_src");
        su->acquire().exec_script("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
        migrations::run_migrations(*su);
        test::seed_backup_rows(*su);
        auto s = test::cluster_settings();
        older = backup::run_pg_dump(pg::pg_bin_dir() / "pg_dump", std::to_string(s.port), s.user, s.password,
                                    "restore_older_src");
    }
    ASSERT_NE(older.find("CREATE EXTENSION IF NOT EXISTS unaccent"), std::string::npos);
    auto answer = restore_backup_file(bed.pool(), older, {}, owner_hooks());
    EXPECT_TRUE(answer.at("data").at("restored").as_bool());
    EXPECT_EQ(bed.shop.text("SELECT full_name FROM local_users WHERE id = 'u1'"), "Chủ cửa hàng");
    EXPECT_EQ(bed.shop.text("SELECT unaccent('Cà phê')"), "Ca phe");
    EXPECT_EQ(bed.shop.text("SELECT pg_get_userbyid(nspowner)::text FROM pg_namespace WHERE nspname = 'public'"),
              "mervane_owner");
    EXPECT_EQ(bed.shop.count("SELECT COUNT(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"
                             " AND pg_get_userbyid(relowner) <> 'mervane_owner'"),
              0);
}

}  // namespace
}  // namespace mervane::restore
