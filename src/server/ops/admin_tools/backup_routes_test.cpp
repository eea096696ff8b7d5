// Manual backups, their listing, the export, the extra folder setting and
// the two restore routes, through the whole router on a small shop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/json.hpp>

#include "auth/jwt_secret.hpp"
#include "auth/tokens.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/backup/backup_archive.hpp"
#include "ops/backup/backup_config.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/dump_filter.hpp"
#include "ops/restore/restore_engine.hpp"
#include "ops/restore/restore_interruption.hpp"
#include "platform/http/write_pause.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/stock_shop.hpp"
#include "tests/support/zip_builder.hpp"

namespace mervane::handlers::admin_tools_api {
namespace {

namespace fs = std::filesystem;
using test::error_body;

// Read in binary, so sizes and hashes come out byte for byte. A file that can't be opened reads as
// an empty string, so a comparison with known content fails on a missing file without any separate
// check.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Missing parent folders are made first and an existing file is replaced. The stream is a
// temporary that closes at the end of the statement, so the bytes are in the file before the next
// line of a test looks at it.
void write_file(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}
// Entry names directly in the folder, subfolders included. A folder that does not exist sets ec
// and gives an empty set, so callers can't tell "missing" from "empty". The set makes comparisons
// independent of the order in which the file system lists entries.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

// Builds a form body by hand. Each part is given the file name b.zip, whatever its field name, and
// the audit texts expected below quote that name. With no parts the body is just the closing
// boundary.
std::string multipart(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string body;
    for (const auto& [name, data] : parts)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name +
                "\"; filename=\"b.zip\"\r\nContent-Type: application/zip\r\n\r\n" + data + "\r\n";
    return body + "--XyZ--\r\n";
}
// The boundary has to be the same text that multipart() writes after its dashes, otherwise the
// server finds no parts in the form.
constexpr const char* kMultipartType = "multipart/form-data; boundary=XyZ";

// A shop with its own database and its own data folder, holding one row or file of each kind a
// restore has to deal with: products, a signing key, a session, a picture and an attachment.
struct BackupShop {
    explicit BackupShop(const std::string& name) : shop(name), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        shop.opening("p1", "wa", 10, 1500);
        // A key with a recognisable value: tests search dumps for these 64 letters to show that
        // the key is not carried along, and compare against them to show that a restore has
        // replaced it.
        shop.setting("jwt_secret", std::string(64, 'a'));
        // Without a session row to begin with, the later check that a restore leaves the table
        // empty would prove nothing.
        shop.exec("INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at)"
                  " VALUES ('s1', 'own', 'h1', 9, 1)");
        write_file(data.path() / "product_images" / "p1.png", "picture");
        write_file(data.path() / "attachments" / "a1.pdf", "attachment");
        // The steady state a restore's migrations come back to: the template
        // has been through them once only, and a second pass still fills in
        // what the first one seeded (codes of the starter groups).
        migrations::run_migrations(*shop.api.pool);
    }
    http::Response owner(std::string method, const std::string& target, std::string body = {}) {
        return shop.owner(std::move(method), target, std::move(body));
    }
    // Same place as the handlers use, a folder "backups" under the data folder. The fixture puts
    // nothing there itself, so tests that plant files go through write_file or create the folder
    // first.
    fs::path backups() const { return data.path() / "backups"; }
    // The rows a restore must bring back: every table but the audit log
    // (the restore adds to it), the sessions (emptied) and the settings
    // (rewritten by the migrations from the settings file).
    std::map<std::string, std::string> rows() {
        // One checksum per table, keyed by table name. Comparing two of these maps therefore
        // catches a table that is missing or extra as well as one whose rows differ.
        auto sums = test::table_checksums(*shop.api.pool);
        for (auto t : {"audit_logs", "local_sessions", "app_config"}) sums.erase(t);
        return sums;
    }

    // The order of these members matters: they are built as declared, and env takes its value from
    // data.path(), so data has to stand before it. On the way out env goes first, then the folder,
    // then the shop.
    test::StockShop shop;
    test::TempDir data;
    test::ScopedEnv env;
};

// Moves between two known states. `before` is what the backup holds, `changed` is what stood when
// the first restore ran. The archive is restored by name and then as an upload, both giving
// `before`; the first restore's safety dump then has to give `changed`.
TEST(BackupRoutes, BackupChangeRestoreGivesBackTheRowsMediaAndSettings) {
    BackupShop b("backup_round_trip");
    // rows() leaves app_config out, so the company name is set here and checked by itself after
    // the restore.
    ASSERT_EQ(b.owner("PUT", "/api/settings", R"({"company_name":"Cửa hàng A"})").status, 200);

    auto made = b.owner("POST", "/api/tools/backup", "{}");
    ASSERT_EQ(made.status, 200) << made.body;
    auto data = test::parse(made).at("data");
    const fs::path path(std::string(data.at("path").as_string()));
    const std::string name = path.filename().string();
    EXPECT_EQ(path.parent_path(), b.backups());
    // The stamp has a fixed width, so a plain name is 8 + 15 + 4 = 27 characters. A name that had
    // to give way to another backup would carry "_1" and be 29 long.
    EXPECT_EQ(name.size(), std::string("mervane_20240101_120000.zip").size());
    EXPECT_EQ(name.rfind("mervane_", 0), 0u);
    EXPECT_EQ(data.at("size_bytes").as_int64(), static_cast<std::int64_t>(fs::file_size(path)));
    EXPECT_TRUE(data.at("extra_copy_error").is_null());
    // Nothing but the archive: no temporary file is left beside it.
    EXPECT_EQ(names_in(b.backups()), std::set<std::string>{name});
    // The dump is read back out of the finished archive, so this also shows that the file is a
    // readable one with its database entry under the expected name. The signing key must not be in
    // it.
    const auto dump = backup::read_archive_entry(read_file(path), "database.sql");
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->find(std::string(64, 'a')), std::string::npos);

    const auto before = b.rows();
    // One added row and one edited row, in tables that rows() covers: the restore has to take the
    // first away and undo the second.
    b.shop.add_product("p9", "cai");
    b.shop.exec("UPDATE app_config SET value = 'Cửa hàng B' WHERE key = 'company_name';"
                "UPDATE warehouses SET name = 'Kho đổi tên'");
    // Taken after the changes in the database; the last restore of this test is compared with it.
    // The files changed next are not part of it.
    const auto changed = b.rows();
    // Two cases for media: p1.png is in the archive and must get its old content back, while
    // later.png is not in it and must be left where it is. A restore adds and overwrites files but
    // does not empty the folder.
    write_file(b.data.path() / "product_images" / "p1.png", "changed");
    write_file(b.data.path() / "product_images" / "later.png", "later");

    // The blanks around the name are deliberate: the route has to trim them before it looks for
    // the file.
    auto restored = b.owner("POST", "/api/tools/backups/restore", "{\"name\":\"  " + name + " \"}");
    ASSERT_EQ(restored.status, 200) << restored.body;
    auto r = test::parse(restored).at("data");
    EXPECT_TRUE(r.at("restored").as_bool());
    EXPECT_EQ(r.at("note").as_string(), restore::kSignInAgainNote);
    EXPECT_EQ(r.at("replaced").as_string(), restore::kReplacedEverythingNote);
    EXPECT_TRUE(r.at("warnings").as_array().empty());
    // The answer gives the full path of the safety dump, so it can be opened as it stands; its
    // file name is cut out further down for the restore by name.
    const std::string safety(r.at("auto_backup_before_restore").as_string());
    EXPECT_TRUE(fs::exists(safety));
    EXPECT_EQ(fs::path(safety).filename().string().rfind("auto_before_restore_", 0), 0u);

    EXPECT_EQ(b.rows(), before);
    // The direct UPDATE to the other name above must be undone as well.
    EXPECT_EQ(b.shop.text("SELECT value FROM app_config WHERE key = 'company_name'"), "Cửa hàng A");
    // A new signing key, the one the server signs with now.
    EXPECT_EQ(b.shop.text("SELECT value FROM app_config WHERE key = 'jwt_secret'"),
              auth::encode_hex_lower(std::vector<unsigned char>(b.shop.api.state.jwt_key->bytes().begin(),
                                                                b.shop.api.state.jwt_key->bytes().end())));
    EXPECT_NE(b.shop.text("SELECT value FROM app_config WHERE key = 'jwt_secret'"), std::string(64, 'a'));
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM local_sessions"), 0);
    EXPECT_EQ(read_file(b.data.path() / "product_images" / "p1.png"), "picture");
    EXPECT_EQ(read_file(b.data.path() / "attachments" / "a1.pdf"), "attachment");
    EXPECT_EQ(read_file(b.data.path() / "product_images" / "later.png"), "later");
    // The summary identifies the file by its name, its size in bytes and the first 16 hex digits
    // of its SHA-256, which is 8 of the 32 bytes. All three are worked out here from the file
    // itself.
    EXPECT_EQ(b.shop.text("SELECT summary FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu'"),
              "KHÔI PHỤC DỮ LIỆU từ bản sao lưu " + name + " (" + std::to_string(fs::file_size(path)) +
                  " byte, SHA-256 " + auth::sha256_hex(read_file(path)).substr(0, 16) +
                  ") — người thực hiện: Người own (tài khoản own). Đã thay toàn bộ dữ liệu, kể cả người dùng, mật "
                  "khẩu và phân quyền. Bản sao lưu tự động trước khôi phục: " +
                  safety + ". Tài khoản chủ doanh nghiệp của dữ liệu khôi phục: Người own (tài khoản own)");
    // Passes when the working folder is empty and also when it is gone, since names_in gives an
    // empty set for both.
    EXPECT_TRUE(names_in(b.backups() / "restore-tmp").empty());

    // The same archive again, uploaded: whatever key stood before, a new one.
    b.shop.setting("jwt_secret", "not-hex");
    auto again = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", read_file(path)}}), kMultipartType);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(b.rows(), before);
    // The pattern asks for 64 lowercase hex digits, that is a key of 32 bytes. The value "not-hex"
    // set just before can't match, so a hit means that the row was written anew.
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM app_config WHERE key = 'jwt_secret' AND value ~ '^[0-9a-f]{64}$'"), 1);
    // In the LIKE pattern the first % stands for the byte count, the second for the hash digits
    // and the last for the rest of the summary, which names a safety dump whose path is not known
    // here.
    EXPECT_EQ(
        b.shop.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu' AND status = 200"
                     " AND path = '/api/tools/restore' AND summary LIKE 'KHÔI PHỤC DỮ LIỆU từ tệp tải lên \"b.zip\" (% "
                     "byte, SHA-256 %) — người thực hiện: Người own (tài khoản own). Đã thay toàn bộ dữ liệu%'"),
        1);

    // Back to the data the first restore replaced: its safety dump, a plain
    // dump of the folder, restores by its name.
    const std::string safety_name = fs::path(safety).filename().string();
    auto back = b.owner("POST", "/api/tools/backups/restore", "{\"name\":\"" + safety_name + "\"}");
    ASSERT_EQ(back.status, 200) << back.body;
    // The added product and the renamed warehouse are back, which shows that the safety dump was
    // taken before the first restore replaced anything.
    EXPECT_EQ(b.rows(), changed);
    // Three restores have run by now, each with a safety dump of its own, and this reads the first
    // of them again for its size and hash. It relies on three dumps being kept; with a lower limit
    // the file would be gone.
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu' AND status = 200"
                           " AND summary LIKE 'KHÔI PHỤC DỮ LIỆU từ bản sao lưu " +
                           safety_name + " (" + std::to_string(fs::file_size(safety)) + " byte, SHA-256 " +
                           auth::sha256_hex(read_file(safety)).substr(0, 16) + ")%'"),
              1);
}

// A restore ends every session: a token signed before it, or with a key the
// file carried (the program's own dumps never carry one), is refused at
// once; signing in again works, and goes on working after the next start,
// which reads the restored key and rotates nothing.
TEST(BackupRoutes, ARestoreEndsEveryTokenAndTheNextStartKeepsTheRestoredKey) {
    BackupShop b("backup_key_rotation");
    // Signs in through the real route with name and password, so that the token and its session
    // come from the server and not from a helper of the fixture.
    const auto login = [&] {
        return b.shop.api.post("/api/auth/login", R"({"username":"own","password":"matkhau1"})");
    };
    auto first = login();
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string before = test::str(test::parse(first), "access_token");
    // Shows that the token works beforehand; without this the 401 after the restore could have
    // some other cause.
    ASSERT_EQ(b.shop.api.with_bearer("GET", "/api/auth/me", before).status, 200);
    // A file carrying a key row of its own.
    std::string carried = test::dump_test_database("backup_key_rotation");
    // Has to match the dump's COPY line to the letter, columns and order included. If the table
    // gains a column, the find below fails and the assertion stops the test before a row is put in
    // the wrong place.
    const std::string settings_data = "COPY public.app_config (key, value, updated_at) FROM stdin;\n";
    const auto at = carried.find(settings_data);
    ASSERT_NE(at, std::string::npos);
    // The row goes straight after the COPY line, as the first data row, with tabs between key,
    // value and time and a newline at the end, as the text format of COPY wants it.
    carried.insert(at + settings_data.size(), "jwt_secret\t" + std::string(64, 'a') + "\t0\n");

    auto r = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", carried}}), kMultipartType);
    ASSERT_EQ(r.status, 200) << r.body;
    // The bytes behind the planted text: 64 hex letters "a" are 32 bytes of 0xaa. A token signed
    // with them would be accepted if the restore had taken the key from the file.
    const std::vector<unsigned char> planted(32, 0xaa);
    EXPECT_EQ(b.shop.api.with_bearer("GET", "/api/auth/me", before).status, 401);
    EXPECT_EQ(
        b.shop.api.with_bearer("GET", "/api/auth/me", auth::create_access_token(planted, "own", "own", "owner")).status,
        401);
    // Counted before the next sign-in, which writes a session again. The two refused calls above
    // must not have left one either.
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM local_sessions"), 0);

    auto again = login();
    ASSERT_EQ(again.status, 200) << again.body;
    const std::string after = test::str(test::parse(again), "access_token");
    EXPECT_EQ(b.shop.api.with_bearer("GET", "/api/auth/me", after).status, 200);
    const auto& now = *b.shop.api.state.jwt_key;
    // Stands in for the next start: the key is loaded from the database and has to equal the one
    // in memory. The session of the second sign-in must still be there afterwards.
    EXPECT_EQ(auth::load_or_rotate_jwt_secret(*b.shop.api.pool),
              std::vector<unsigned char>(now.bytes().begin(), now.bytes().end()));
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM local_sessions"), 1);
}

// The three bytes sent start like a zip but stop one short of its four-byte signature PK 03 04.
// The failure is written to the audit log, and rows() can still be compared because it leaves that
// table out.
TEST(BackupRoutes, ABrokenUploadIsAuditedAsAFailureAndChangesNothing) {
    BackupShop b("backup_failed_upload");
    const auto before = b.rows();
    auto r = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", "PK\x03"}}), kMultipartType);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, error_body(backup::kNotABackupMessage));
    EXPECT_EQ(b.rows(), before);
    // The status is joined to the summary, so one comparison covers both; it is the 400 at the end
    // of the expected text. The hash is taken over the same three bytes that were uploaded.
    EXPECT_EQ(b.shop.text("SELECT summary || ' ' || status FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu'"),
              "KHÔI PHỤC DỮ LIỆU THẤT BẠI từ tệp tải lên \"b.zip\" (3 byte, SHA-256 " +
                  auth::sha256_hex(std::string("PK\x03", 3)).substr(0, 16) +
                  ") — người thực hiện: Người own (tài khoản own). Lỗi: BadRequest(\"" +
                  std::string(backup::kNotABackupMessage) + "\"). Dữ liệu giữ nguyên. 400");
}

// Goes through the refusals in the order of the checks: the form, the form of the name, the
// existence of the file, and the right to restore. None of them may touch the rows or write a
// safety dump.
TEST(BackupRoutes, UploadFormsAndNamedRestoreNamesAreCheckedBeforeAnythingRuns) {
    BackupShop b("backup_bad_input");
    write_file(b.backups() / "real.zip", "not a zip");
    // The link has a valid name and points to a regular file in the same folder, so a refusal can
    // only come from its being a link.
    fs::create_symlink(b.backups() / "real.zip", b.backups() / "link.zip");
    const auto before = b.rows();
    const auto files_before = names_in(b.backups());
    const std::string not_backup = error_body(backup::kNotABackupMessage);
    // An empty `answer` means that the exact text is not fixed; then just the opening words of the
    // message are looked for.
    struct Upload {
        const char* what;
        std::string body;
        int status;
        std::string answer;
    };
    // Field names are matched with their case, so "File" does not count as "file", and other parts
    // are passed over. The limit is on the content of the file: 200 * 1024 * 1024 = 209,715,200
    // bytes, and the upload here has 209,715,201.
    const Upload uploads[] = {
        {"only a part named File", multipart({{"File", "x"}}), 400, error_body("Thiếu trường 'file'")},
        {"no parts", multipart({}), 400, error_body("Thiếu trường 'file'")},
        {"the file after a note", multipart({{"note", "hello"}, {"file", "abc"}}), 400, not_backup},
        {"two files: the first counts", multipart({{"file", "abc"}, {"file", "PK\x03\x04zz"}}), 400, not_backup},
        // NOLINTNEXTLINE(bugprone-string-constructor): one byte over the limit
        {"over 200 MiB", multipart({{"file", std::string(209'715'201, 'x')}}), 400,
         error_body("File backup quá lớn (tối đa 200MB)")},
        {"broken form", "--XyZ\r\nno headers end", 400, ""},
    };
    for (const auto& u : uploads) {
        SCOPED_TRACE(u.what);
        auto r = b.shop.as("own", "POST", "/api/tools/restore", u.body, kMultipartType);
        EXPECT_EQ(r.status, u.status);
        if (!u.answer.empty())
            EXPECT_EQ(r.body, u.answer);
        else
            EXPECT_NE(r.body.find("Dữ liệu tải lên không hợp lệ: "), std::string::npos) << r.body;
    }
    // These names are pasted into JSON text, so the four backslashes in the source become two in
    // the request and one in the name. The list covers ways out of the folder, a drive prefix,
    // wrong or upper-case endings, and names that are empty once trimmed.
    const char* bad_names[] = {"../x.zip", "sub/x.zip", "sub\\\\x.zip", "C:x.zip", "abc", "x.ZIP",
                               "x.tar.gz", "",          "   "};
    for (const char* n : bad_names) {
        SCOPED_TRACE(n);
        auto r = b.owner("POST", "/api/tools/backups/restore", std::string("{\"name\":\"") + n + "\"}");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, error_body("Tên bản sao lưu không hợp lệ"));
    }
    // These names pass the check of their form, so the answer is 404 and not 400: no regular file
    // stands behind them. The link gets the same answer as a missing file.
    for (const char* n : {".sql", "missing.zip", "link.zip"}) {
        SCOPED_TRACE(n);
        auto r = b.owner("POST", "/api/tools/backups/restore", std::string("{\"name\":\"") + n + "\"}");
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, error_body("Không tìm thấy bản sao lưu"));
    }
    // Without the right nothing is read: not the form, not the name (the
    // permission layer refuses first, in its own words).
    for (auto [path, body, type] :
         {std::tuple{"/api/tools/restore", multipart({{"file", "x"}}), kMultipartType},
          std::tuple{"/api/tools/backups/restore", std::string("{\"name\":\"../x\"}"), "application/json"}}) {
        // The second name would give the owner a 400; the clerk gets 403 for it, which shows that
        // the right is looked at before the name.
        auto r = b.shop.as("clerk", "POST", path, body, type);
        EXPECT_EQ(r.status, 403);
    }
    EXPECT_EQ(b.rows(), before);
    auto files_after = names_in(b.backups());
    // A working folder that the uploads may have made. It is no backup, so it is taken out before
    // the names are compared.
    files_after.erase("restore-tmp");
    // Every refusal came before the safety dump.
    EXPECT_EQ(files_after, files_before);
    // The two are the uploads whose content was read and found to be no backup. Forms without a
    // usable file, the oversized file, the bad names and the refused clerk leave no restore entry.
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'Khôi phục dữ liệu'"), 2);
}

TEST(BackupRoutes, ListingKindsFilterAndOrder) {
    BackupShop b("backup_listing");
    // Before any backup the answer is an empty list, not an error: the handler skips the loop when
    // the folder can't be opened.
    EXPECT_EQ(b.owner("GET", "/api/tools/backups").body, R"({"data":[]})");
    struct File {
        std::string name;
        std::int64_t mtime;
        const char* kind;  // nullptr: not listed
    };
    // Near misses matter here. Month 13 is no date, so that name falls back to "manual";
    // "auto_before_restore.sql" lacks the underscore that ends the 20-character prefix. The three
    // unlisted files carry the newest time, so they would come first if the check of the last four
    // characters let them in.
    const File files[] = {
        {"mervane_20240101_120000.zip", 1'700'000'500, "manual"},
        {"mervane-auto-2024-03-07.zip", 1'700'000'400, "auto"},
        {"auto_before_restore_20240101_120000.sql", 1'700'000'300, "before_restore"},
        {"mervane-daily-x.zip", 1'700'000'300, "legacy_auto"},
        {"mervane-auto-2024-13-07.zip", 1'700'000'200, "manual"},
        {"auto_before_restore.sql", 1'700'000'100, "manual"},
        {"old.sql", -10, "manual"},
        {"notes.txt", 1'700'000'600, nullptr},
        {"x.ZIP", 1'700'000'600, nullptr},
        {"x.zip.tmp", 1'700'000'600, nullptr},
    };
    for (const auto& f : files) {
        write_file(b.backups() / f.name, "12345");
        // Set after the file is written, because writing moves the time to now. Both the access
        // and the modification time are given; the listing uses the second.
        timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (b.backups() / f.name).c_str(), times, 0), 0);
    }
    // A folder and a link whose names have listed endings. The handler asks lstat for a regular
    // file, so neither appears, although the link leads to a file that is listed itself.
    fs::create_directories(b.backups() / "folder.zip");
    fs::create_symlink(b.backups() / "old.sql", b.backups() / "link.sql");
    auto r = b.owner("GET", "/api/tools/backups");
    ASSERT_EQ(r.status, 200);
    // Newest first; the two files of one second keep the folder's order,
    // so that pair is compared apart.
    std::vector<std::string> seen;
    const auto listed = test::parse(r);
    for (const auto& e : listed.at("data").as_array()) {
        // Each entry becomes one line of name, kind, time and size, so that a single comparison
        // covers them all. The size is 5 for the content "12345".
        seen.push_back(std::string(e.at("name").as_string()) + " " + std::string(e.at("kind").as_string()) + " " +
                       std::to_string(e.at("created_at").as_int64()) + " " +
                       std::to_string(e.at("size_bytes").as_int64()));
        EXPECT_EQ(fs::path(std::string(e.at("path").as_string())), b.backups() / std::string(e.at("name").as_string()));
    }
    // Ten files were written and three of them have no listed ending, which leaves seven; the
    // folder and the link add nothing.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], "mervane_20240101_120000.zip manual 1700000500 5");
    EXPECT_EQ(seen[1], "mervane-auto-2024-03-07.zip auto 1700000400 5");
    EXPECT_EQ(std::set<std::string>(seen.begin() + 2, seen.begin() + 4),
              (std::set<std::string>{"auto_before_restore_20240101_120000.sql before_restore 1700000300 5",
                                     "mervane-daily-x.zip legacy_auto 1700000300 5"}));
    EXPECT_EQ(seen[4], "mervane-auto-2024-13-07.zip manual 1700000200 5");
    EXPECT_EQ(seen[5], "auto_before_restore.sql manual 1700000100 5");
    // The file's time is ten seconds before 1970. The handler reports a negative time as 0, which
    // still sorts it last.
    EXPECT_EQ(seen[6], "old.sql manual 0 5");
    auto denied = b.shop.as("clerk", "GET", "/api/tools/backups");
    EXPECT_EQ(denied.status, 403);
}

TEST(BackupRoutes, ExportIsADownloadThatDropsBeforeCreatingAndKeepsNothing) {
    BackupShop b("backup_export");
    auto r = b.owner("GET", "/api/tools/export");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type").value_or(""), "application/zip");
    const std::string disposition(r.header("content-disposition").value_or(""));
    EXPECT_EQ(disposition.rfind("attachment; filename=\"mervane-backup-", 0), 0u) << disposition;
    // The stamp has a fixed width, so the length can be compared without knowing the time at which
    // the export ran.
    EXPECT_EQ(disposition.size(), std::string("attachment; filename=\"mervane-backup-20240101_120000.zip\"").size());
    auto dump = backup::read_archive_entry(r.body, "database.sql");
    ASSERT_TRUE(dump);
    // The handler asks for the dump with --clean and --if-exists, so it drops each object before
    // creating it and can be loaded over a database that already has the tables.
    EXPECT_NE(dump->find("DROP TABLE IF EXISTS public.products;"), std::string::npos);
    EXPECT_EQ(dump->find(std::string(64, 'a')), std::string::npos);
    EXPECT_EQ(backup::read_archive_entry(r.body, "product_images/p1.png").value_or(""), "picture");
    // The folder may be missing or empty; what must not be there is a file left over from the
    // export.
    EXPECT_FALSE(fs::exists(b.backups()) && !names_in(b.backups()).empty());
    // The export restores like a manual backup.
    auto back = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", r.body}}), kMultipartType);
    EXPECT_EQ(back.status, 200) << back.body;
}

TEST(BackupRoutes, ExtraFolderSetting) {
    BackupShop b("backup_config");
    test::TempDir usb;
    // Checks the status and hands back the body, so that each step below can search the answer in
    // one expression.
    auto config = [&](const http::Response& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    };
    // The whole answer, with no setting saved yet: each field is null, and the 14 days come from
    // the handler and not from the stored settings.
    EXPECT_EQ(config(b.owner("GET", "/api/tools/backup-config")),
              R"({"data":{"config":{"extra_dir":null,"last_extra_ok_at":null,"last_extra_error":null,)"
              R"("last_extra_error_at":null,"last_auto_at":null,"last_auto_error":null},"keep_days":14}})");
    const std::string dir = usb.path().string();
    // The blanks around the path must be gone in the answer, since the handler trims the text
    // before it checks and saves it.
    EXPECT_NE(config(b.owner("PUT", "/api/tools/backup-config", "{\"extra_dir\":\"  " + dir + "  \"}"))
                  .find("\"extra_dir\":\"" + dir + "\""),
              std::string::npos);
    // Trying whether the folder can be written to must leave nothing behind in it.
    EXPECT_FALSE(fs::exists(usb.path() / ".mervane-write-test"));
    // The outcome of the last copy stays with the same folder, goes with another.
    backup::update_backup_config([](backup::BackupConfig& c) {
        // Two marks with different fates: the first belongs to the extra folder and is cleared
        // when that changes, the second is about the automatic backup and has to outlive the
        // change.
        c.last_extra_ok_at = 5;
        c.last_auto_at = 7;
    });
    EXPECT_NE(config(b.owner("PUT", "/api/tools/backup-config", "{\"extra_dir\":\"" + dir + "\"}"))
                  .find("\"last_extra_ok_at\":5"),
              std::string::npos);
    // A text of blanks is trimmed to nothing and saved as no folder. That differs from the folder
    // before, so the three last_extra fields are cleared while last_auto_at keeps its 7.
    EXPECT_NE(
        config(b.owner("PUT", "/api/tools/backup-config", R"({"extra_dir":"   "})"))
            .find(
                R"("extra_dir":null,"last_extra_ok_at":null,"last_extra_error":null,"last_extra_error_at":null,"last_auto_at":7)"),
        std::string::npos);
    struct Bad {
        std::string body;
        std::string answer;
    };
    // The first path is relative and is refused before the disk is looked at. The second is
    // absolute and passes that check, so its answer comes from the test of the folder itself.
    const Bad bad[] = {
        {R"({"extra_dir":"Backup"})", error_body("Cần đường dẫn đầy đủ (tuyệt đối) tới thư mục")},
        {R"({"extra_dir":"/no/such/usb"})",
         error_body("Thư mục không tồn tại hoặc chưa kết nối (USB chưa cắm?): /no/such/usb")},
    };
    const auto saved = read_file(b.data.path() / "backup-config.json");
    for (const auto& x : bad) {
        auto r = b.owner("PUT", "/api/tools/backup-config", x.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, x.answer);
    }
    // Compared byte for byte: a refused folder must not cause the settings file to be written, not
    // even with the same values.
    EXPECT_EQ(read_file(b.data.path() / "backup-config.json"), saved);
    // The settings were saved several times by now, and none of those writes may leave a temporary
    // file in the data folder.
    for (const auto& n : names_in(b.data.path())) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// The handler checks the right before it creates the folder or starts a dump, so a refusal leaves
// the folder missing or empty.
TEST(BackupRoutes, WithoutTheRightNoBackupIsMade) {
    BackupShop b("backup_denied");
    auto r = b.shop.as("clerk", "POST", "/api/tools/backup", "{}");
    EXPECT_EQ(r.status, 403);
    EXPECT_FALSE(fs::exists(b.backups()) && !names_in(b.backups()).empty());
}

// The backup's own name is taken (a backup of the same second made it):
// each answer names a file of its own, and the earlier file stays as it was.
TEST(BackupRoutes, BackupsOfOneSecondEachKeepTheirOwnFile) {
    BackupShop b("backup_same_second");
    fs::create_directories(b.backups());
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::set<std::string> planted;
    // Takes the plain name for 32 seconds, from one second ago to half a minute ahead. Whichever
    // second of that span a backup falls in, it finds its first choice occupied.
    for (std::int64_t s = now - 1; s <= now + 30; ++s) {
        const std::string name = "mervane_" + backup::backup_timestamp(s) + ".zip";
        write_file(b.backups() / name, "earlier backup");
        planted.insert(name);
    }
    std::set<std::string> answered;
    for (int i = 0; i < 2; ++i) {
        auto made = b.owner("POST", "/api/tools/backup", "{}");
        ASSERT_EQ(made.status, 200) << made.body;
        const fs::path path(std::string(test::parse(made).at("data").at("path").as_string()));
        EXPECT_EQ(path.parent_path(), b.backups());
        const std::string name = path.filename().string();
        EXPECT_EQ(planted.count(name), 0u) << name;
        // Two backups in the same second become "_1" and "_2"; if the clock moves on between them,
        // both end in "_1" with different stamps. Either is right, so the number is not fixed.
        EXPECT_TRUE(name.ends_with("_1.zip") || name.ends_with("_2.zip")) << name;
        const auto dump = backup::read_archive_entry(read_file(path), "database.sql");
        ASSERT_TRUE(dump) << name;
        // No value means that no problem was found: the dump under the second-choice name is
        // complete.
        EXPECT_EQ(backup::validate_backup_dump(*dump), std::nullopt);
        answered.insert(name);
    }
    EXPECT_EQ(answered.size(), 2u);
    for (const auto& name : planted) EXPECT_EQ(read_file(b.backups() / name), "earlier backup") << name;
    auto all = planted;
    all.insert(answered.begin(), answered.end());
    // 32 planted names and two new ones, and nothing else, so no temporary file is left either.
    EXPECT_EQ(names_in(b.backups()), all);
}

// What a restore leaves behind: no more than three safety dumps, and no file
// in the picture folder that is not a picture; nor is such a file served.
TEST(BackupRoutes, RestoreKeepsThreeSafetyDumpsAndOnlyPicturesInThePictureFolder) {
    BackupShop b("backup_leftovers");
    fs::create_directories(b.backups());
    // The numbers at the end tell whether dumps are ordered by number or by text: "_10" is newer
    // than "_2", yet as text it would sort before it. "_10" is the one expected to survive.
    const std::vector<std::string> old_dumps = {
        "auto_before_restore_20240101_120000.sql", "auto_before_restore_20240101_120000_1.sql",
        "auto_before_restore_20240101_120000_10.sql", "auto_before_restore_20240101_120000_2.sql",
        "auto_before_restore_20230101_120000.sql"};
    for (const auto& n : old_dumps) write_file(b.backups() / n, "old safety dump");
    // Starts like a safety dump but has no stamp after the prefix, so the clearing must not count
    // it or delete it.
    write_file(b.backups() / "auto_before_restore_notes.sql", "not a safety dump");

    std::string dump;
    {
        auto made = b.owner("POST", "/api/tools/backup", "{}");
        ASSERT_EQ(made.status, 200) << made.body;
        const fs::path path(std::string(test::parse(made).at("data").at("path").as_string()));
        dump = backup::read_archive_entry(read_file(path), "database.sql").value_or("");
        // The backup was made for its dump alone; it is removed so that the folder holds nothing
        // but the planted files when the restores begin.
        fs::remove(path);
    }
    ASSERT_FALSE(dump.empty());
    // Around a real dump, an archive with one picture whose ending is in capitals, three files
    // that are no pictures, and an attachment. The rule about pictures applies to the picture
    // folder, so the PDF has to come through.
    const std::string zip = test::build_zip({{"database.sql", dump},
                                             {"product_images/p2.JPG", "jpeg bytes"},
                                             {"product_images/evil.html", "<script>alert(1)</script>"},
                                             {"product_images/evil.svg", "<svg onload=alert(1)/>"},
                                             {"product_images/noext", "x"},
                                             {"attachments/a2.pdf", "pdf"}});
    // Two runs, to get two new safety dumps on top of the old ones. Files that are left out must
    // not show up as warnings.
    for (int i = 0; i < 2; ++i) {
        auto r = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", zip}}), kMultipartType);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(test::parse(r).at("data").at("warnings").as_array().empty()) << r.body;
    }
    std::set<std::string> safety;
    for (const auto& n : names_in(b.backups()))
        if (n.rfind("auto_before_restore_", 0) == 0) safety.insert(n);
    // The two new ones (this year) and the newest old one; the file whose
    // name is no safety dump's is left alone.
    EXPECT_EQ(safety.size(), 4u);
    EXPECT_EQ(safety.count("auto_before_restore_notes.sql"), 1u);
    EXPECT_EQ(safety.count("auto_before_restore_20240101_120000_10.sql"), 1u);
    // All the old dumps but the newest are gone, the one from 2023 and the unnumbered one
    // included.
    for (const auto& n : old_dumps)
        if (n != "auto_before_restore_20240101_120000_10.sql") {
            EXPECT_EQ(safety.count(n), 0u) << n;
        }

    EXPECT_EQ(read_file(b.data.path() / "product_images" / "p2.JPG"), "jpeg bytes");
    EXPECT_EQ(read_file(b.data.path() / "attachments" / "a2.pdf"), "pdf");
    for (const char* n : {"evil.html", "evil.svg", "noext"})
        EXPECT_FALSE(fs::exists(b.data.path() / "product_images" / n)) << n;

    // A page placed in the folder by other means is not served either.
    write_file(b.data.path() / "product_images" / "evil.html", "<script>alert(1)</script>");
    write_file(b.data.path() / "product_images" / "evil.svg", "<svg onload=alert(1)/>");
    for (const char* n : {"evil.html", "evil.svg"}) {
        // The answer is that of a picture that does not exist, although the file is there: the
        // ending is checked on serving as well as on restoring.
        auto g = b.owner("GET", std::string("/api/products/images/") + n);
        EXPECT_EQ(g.status, 404) << n;
        EXPECT_EQ(g.body, error_body("Không tìm thấy ảnh"));
    }
    // The name keeps its capitals, while the content type is found from the ending without regard
    // to case.
    auto pic = b.owner("GET", "/api/products/images/p2.JPG");
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.header("content-type").value_or(""), "image/jpeg");
}

// While a restore holds writes back, a save is refused before it does any
// work (no row, no audit entry), with the text and a time to try again;
// reads are served, and so are sign-ins.
TEST(BackupRoutes, WhileARestoreHoldsWritesBackSavesAreRefusedBeforeAnyWorkAndReadsServed) {
    BackupShop b("backup_writes_held");
    // Counts from before the pause, read with direct SQL so that they do not pass through the
    // router.
    const auto customers = b.shop.count("SELECT COUNT(*) FROM customers");
    const auto audit = b.shop.count("SELECT COUNT(*) FROM audit_logs");
    // Writes are held back for as long as this object lives, here to the end of the test.
    http::WritePause pause;
    // The role to delete does not exist, so a 503 there shows that the refusal comes before the
    // lookup. The sign-in has a wrong password and gets 401, which means that it did reach the
    // password check.
    const struct {
        const char* method;
        const char* target;
        const char* body;
        int status;
    } cases[] = {
        {"POST", "/api/customers", R"({"name":"Khách lúc khôi phục"})", 503},
        {"PUT", "/api/settings", R"({"company_name":"Cửa hàng B"})", 503},
        {"DELETE", "/api/roles/nobody", "", 503},
        {"GET", "/api/customers", "", 200},
        {"GET", "/api/settings", "", 200},
        // Sign-in traffic is not held back: its sessions end with the restore anyway.
        {"POST", "/api/auth/login", R"({"username":"own","password":"wrong"})", 401},
    };
    for (const auto& c : cases) {
        auto r = b.owner(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body;
        if (c.status != 503) continue;
        EXPECT_EQ(r.body, error_body(http::kRestoreUnderWayText)) << c.target;
        EXPECT_EQ(r.header("retry-after").value_or(""), "10") << c.target;
    }
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM customers"), customers);
    // Neither the refused saves nor the failed sign-in may have added an entry.
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM audit_logs"), audit);
    EXPECT_EQ(b.shop.count("SELECT COUNT(*) FROM app_config WHERE value = 'Cửa hàng B'"), 0);
}

// Saves from another PC beside a restore: each one answered 200 is in the
// restored database or in the restore's safety dump; every other one was
// refused before any work and is in neither.
TEST(BackupRoutes, NoSaveAnsweredBesideARestoreIsLost) {
    BackupShop b("backup_saves_beside");
    auto made = b.owner("POST", "/api/tools/backup", "{}");
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string name = fs::path(std::string(test::parse(made).at("data").at("path").as_string())).filename();

    struct Save {
        std::string name;
        http::Response answer;
    };
    std::vector<Save> saves;
    // One token from before the restore, as another PC holds: making one
    // writes a session, which the swap would cut off.
    const std::string token = b.shop.api.token_for("own", "own", "owner");
    // Builds the request by hand with the one token and passes it to the service directly. The
    // name carries the number i, so each save can be found again on its own.
    const auto save = [&](int i) {
        const std::string customer = "Khách bên khôi phục " + std::to_string(i);
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/customers";
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + token}};
        req.remote_addr = "127.0.0.1";
        req.body = "{\"name\":\"" + customer + "\"}";
        saves.push_back({customer, b.shop.api.svc->handle(req)});
    };
    // Saved after the backup, before the restore: the safety dump holds them.
    for (int i = 0; i < 3; ++i) save(i);
    std::atomic<bool> done{false};
    http::Response restored;
    // The restore runs in its own thread while this one goes on saving. `done` is set after the
    // answer is stored, and `restored` is read after join; `saves` is touched by this thread
    // alone.
    std::thread restore([&] {
        restored = b.owner("POST", "/api/tools/backups/restore", "{\"name\":\"" + name + "\"}");
        done = true;
    });
    // Goes on until the restore has answered and there are at least six saves in all. With the
    // three from before, at least three are tried here even if the restore is over at once.
    // Starting at 3 keeps the names distinct.
    for (int i = 3; !done || saves.size() < 6; ++i) save(i);
    restore.join();
    ASSERT_EQ(restored.status, 200) << restored.body;
    const auto safety_dump =
        read_file(std::string(test::parse(restored).at("data").at("auto_backup_before_restore").as_string()));
    ASSERT_FALSE(safety_dump.empty());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(saves[i].answer.status, 200) << saves[i].answer.body;
    for (const auto& s : saves) {
        const bool in_restored = b.shop.count("SELECT COUNT(*) FROM customers WHERE name = '" + s.name + "'") == 1;
        // The dump separates columns with tabs. Asking for one on both sides of the name keeps "…
        // 1" from being found inside "… 10".
        const bool in_safety = safety_dump.find("\t" + s.name + "\t") != std::string::npos;
        if (s.answer.status == 200) {
            EXPECT_TRUE(in_restored || in_safety) << s.name << " answered 200 and lost";
            continue;
        }
        // A save that was refused must have left no trace. If it did, the user would enter it a
        // second time.
        EXPECT_FALSE(in_restored || in_safety) << s.name << " answered " << s.answer.status;
        if (s.answer.status == 503 && s.answer.body == error_body(http::kRestoreUnderWayText)) {
            EXPECT_EQ(s.answer.header("retry-after").value_or(""), "10");
            continue;
        }
        // The swap ends the sessions on the old database: a sign-in check
        // reading there at that moment turns the save away before it starts.
        if (s.answer.status == 503) {
            EXPECT_EQ(s.answer.body, error_body("Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây"));
            // A shorter wait than the 10 seconds of the restore's own refusal, which is how the
            // two kinds of 503 differ beside their text.
            EXPECT_EQ(s.answer.header("retry-after").value_or(""), "2");
            continue;
        }
        // After the swap the old session's token is no longer the shop's.
        EXPECT_EQ(s.answer.status, 401) << s.name << " " << s.answer.body;
    }
}

// The backups folder on a small file system of its own, unmounted again.
struct SmallBackupsDisk {
    // Needs the right to mount. Where that is refused `mounted` stays false and the tests skip.
    // The mount hides whatever the folder held before, so files for a test have to be written
    // after it.
    explicit SmallBackupsDisk(const fs::path& folder, const std::string& size = "256k") : folder(folder) {
        fs::create_directories(folder);
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
    }
    // Unmounts lazily, so a handle that is still open does not keep the folder in place. Declared
    // after the shop in the tests, the disk goes before the shop's data folder is removed.
    ~SmallBackupsDisk() {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
    fs::path folder;
    bool mounted = false;
};

// A manual backup that does not fit on the disk says so, and how much it
// needed; no broken file is left and the older backups stay.
TEST(BackupRoutes, AManualBackupOnAFullDiskSaysSoAndKeepsTheOlderBackups) {
    BackupShop b("backup_disk_full");
    SmallBackupsDisk disk(b.backups());
    if (!disk.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    write_file(b.backups() / "mervane_20240101_120000.zip", "an older backup");
    // More than the disk holds, and nothing a compressor can shrink.
    std::string noise(1 << 20, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    write_file(b.data.path() / "attachments" / "big.bin", noise);

    auto r = b.owner("POST", "/api/tools/backup", "{}");
    EXPECT_EQ(r.status, 409) << r.body;
    const std::string text(test::parse(r).at("error").as_string());
    // The amount needed depends on how far the write got, so the text is checked around it. It is
    // rounded up, so even a few bytes read as 1 MB; the free space is rounded down, and less than
    // 1 MiB reads as 0 MB.
    EXPECT_EQ(text.rfind("Ổ đĩa đầy nên không sao lưu được: bản sao lưu cần hơn ", 0), 0u) << text;
    EXPECT_NE(text.find(" MB nhưng ổ đĩa chỉ còn trống 0 MB. Hãy giải phóng dung lượng ổ đĩa rồi sao lưu lại; các bản "
                        "sao lưu cũ vẫn được giữ nguyên."),
              std::string::npos)
        << text;
    // The unfinished archive has been removed under its temporary name, and the older backup is
    // there with its content unchanged.
    EXPECT_EQ(names_in(b.backups()), std::set<std::string>{"mervane_20240101_120000.zip"});
    EXPECT_EQ(read_file(b.backups() / "mervane_20240101_120000.zip"), "an older backup");
}

// A restore whose file does not fit on the disk says the disk is full, not
// that the program failed; nothing of the data changes, and once there is
// room the same file restores.
TEST(BackupRoutes, ARestoreOnAFullDiskSaysSoAndTheSameFileRestoresOnceThereIsRoom) {
    BackupShop b("backup_restore_disk_full");
    // Exported before the small disk is mounted and kept in memory, so the upload is the same both
    // times.
    const auto exported = b.owner("GET", "/api/tools/export");
    ASSERT_EQ(exported.status, 200) << exported.body;
    // A change made after the export, so that a restore can be told from none: the name stays
    // changed after the failure and goes back after the success.
    b.shop.exec("UPDATE products SET name = 'Sau sao lưu' WHERE id = 'p1'");
    const auto before = b.rows();
    {
        // The disk lasts as long as this block. Leaving it unmounts the folder, which is what
        // makes room for the second try.
        SmallBackupsDisk disk(b.backups(), "16k");
        if (!disk.mounted) GTEST_SKIP() << "no small file system can be mounted here";
        const auto r =
            b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", exported.body}}), kMultipartType);
        // Here a full disk is answered with 503, unlike the 409 of a manual backup.
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(r.body, error_body(restore::kDiskFullMessage));
        EXPECT_EQ(b.rows(), before);
    }
    const auto r = b.shop.as("own", "POST", "/api/tools/restore", multipart({{"file", exported.body}}), kMultipartType);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(b.shop.text("SELECT name FROM products WHERE id = 'p1'"), "Hàng p1");
}

}  // namespace
}  // namespace mervane::handlers::admin_tools_api
