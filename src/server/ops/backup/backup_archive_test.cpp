/*
 * Exercises the backup archive from both ends: built in memory, or written to a file while the
 * dump arrives in pieces, then read back entry by entry. Small temporary folders stand in for the
 * data directory, so each expected list of entries can be spelled out in full. A written file is
 * also compared with a digest of the dump, and the damaged or altered variants must give exact
 * failure texts. The last tests need PostgreSQL: they load an extracted dump into a second
 * database and run the restore check against databases that must be refused.
 */
#include "ops/backup/backup_archive.hpp"

#include <gtest/gtest.h>

#include "tests/support/failure_text.hpp"

#include <fstream>
#include <functional>
#include <iterator>

#include "ops/backup/dump_filter.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::backup {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once by the next line of a test.
void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> v;
    for (auto& e : entries) v.push_back(e.name);
    return v;
}

// The dump goes in with a signing key row and a session row and comes out without them, while the
// COPY headers and the terminators stay. Among the media, attachments/2024/x.pdf is left out
// because it lies one level down, an empty file still gets an entry, and a symlink is stored as
// the content it points to under the link's own name.
TEST(BackupArchive, HoldsTheFilteredDumpAndTheTopLevelMediaFiles) {
    TempDir data;
    const std::string dump =
        "-- x\nCOPY public.app_config (key, value, updated_at) FROM stdin;\njwt_secret\tk\t1\na\tb\t1\n\\.\n"
        "COPY public.local_sessions (id) FROM stdin;\ns1\n\\.\n";
    // The length is given because the bytes contain a zero, at which a plain C string would stop
    // after two bytes.
    write_file(data.path() / "product_images" / "p1.jpg", std::string("\xff\xd8\x00\x01", 4));
    write_file(data.path() / "attachments" / "x.pdf", "%PDF");
    write_file(data.path() / "attachments" / "empty.txt", "");
    write_file(data.path() / "attachments" / "2024" / "x.pdf", "nested");
    fs::create_symlink(data.path() / "attachments" / "x.pdf", data.path() / "attachments" / "link.pdf");

    auto entries = read_backup_archive(build_backup_archive(dump, data.path()));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "database.sql");
    EXPECT_EQ(entries[0].data, "-- x\nCOPY public.app_config (key, value, updated_at) FROM stdin;\na\tb\t1\n\\.\n"
                               "COPY public.local_sessions (id) FROM stdin;\n\\.\n");
    // A map, because a folder listing has no defined order; only the place of the dump and of the
    // single image is checked by index.
    std::map<std::string, std::string> media;
    for (std::size_t i = 1; i < entries.size(); ++i) media[entries[i].name] = entries[i].data;
    EXPECT_EQ(media, (std::map<std::string, std::string>{{"product_images/p1.jpg", std::string("\xff\xd8\x00\x01", 4)},
                                                         {"attachments/x.pdf", "%PDF"},
                                                         {"attachments/empty.txt", ""},
                                                         {"attachments/link.pdf", "%PDF"}}));
    EXPECT_EQ(entries[1].name, "product_images/p1.jpg") << "images come before attachments";
}

using test::failure_text;

std::string archive_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The archive the backup writes: the dump in pieces, then the media folders.
void write_streamed_archive(const fs::path& path, std::string_view dump, const fs::path& data_dir) {
    BackupArchiveFile file(path);
    // substr shortens the last piece by itself, so a dump that is no multiple of 4096 still
    // arrives whole.
    for (std::size_t at = 0; at < dump.size(); at += 4096) file.write_dump(dump.substr(at, 4096));
    file.finish(data_dir);
}

TEST(BackupArchiveFile, StreamedArchiveReadsBackAndIsCheckedAgainstTheDump) {
    TempDir data;
    write_file(data.path() / "attachments" / "a.pdf", "PDF");
    // 12 + 300000 + 8 = 300020 bytes, the length the failure text for the longer dump must show.
    // It also takes many 4096-byte pieces to write.
    const std::string dump = "-- line one\n" + std::string(300000, 'x') + "\n-- end\n";
    const fs::path path = data.path() / "b.zip";
    write_streamed_archive(path, dump, data.path());
    const std::string bytes = archive_file_bytes(path);
    auto entries = read_backup_archive(bytes);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"database.sql", "attachments/a.pdf"}));
    EXPECT_EQ(entries[0].data, dump);

    // A file cut off half-way is no backup.
    write_file(data.path() / "cut.zip", std::string_view(bytes).substr(0, bytes.size() / 2));
    // The same archive with its dump entry under another name (same length,
    // in the entry's header and in the central directory).
    std::string renamed = bytes;
    // Both names are 12 bytes long, so the offsets and sizes stored in the archive stay right and
    // the missing name is the one thing wrong with it. Searching again from the same position is
    // enough, since the replaced text no longer matches.
    for (auto at = renamed.find("database.sql"); at != std::string::npos; at = renamed.find("database.sql", at))
        renamed.replace(at, 12, "database.old");
    write_file(data.path() / "renamed.zip", renamed);
    std::string other = dump;
    // Position 5000 lies inside the run of x, so the length stays 300020 and the content alone can
    // give the change away.
    other[5000] = 'z';

    // An empty failure stands for a check that passes. A different length is reported with both
    // numbers, the archive's first; the general "khác bản dump" text is expected where the lengths
    // agree. The cut archive must fail on reading database.sql, not be reported as lacking it.
    struct Case {
        const char* name;
        fs::path archive;
        std::string dump;
        std::string failure;
    } cases[] = {
        {"the dump it was written from", path, dump, ""},
        {"a longer dump", path, dump + "y", "database.sql dài 300020 bytes, bản dump dài 300021 bytes"},
        {"a dump of the same length with one byte changed", path, other, "database.sql khác bản dump"},
        {"an archive cut off half-way", data.path() / "cut.zip", dump,
         "không đọc được mục database.sql: ZIP decompression failed (-5)"},
        {"an archive without database.sql", data.path() / "renamed.zip", dump, "thiếu database.sql"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_text([&] { check_archive_dump(c.archive, dump_digest(c.dump)); }), c.failure);
    }
}

// The reader hands database.sql back in blocks far smaller than this dump:
// every block counts, the first and the last as much as any other.
TEST(BackupArchiveFile, ADumpOfManyReadBlocksIsCheckedWhole) {
    TempDir data;
    std::string dump;
    for (int line = 0; dump.size() < (6u << 20); ++line) dump += std::to_string(line * 7919ll % 1000003) + "\tdòng\n";
    const fs::path path = data.path() / "big.zip";
    write_streamed_archive(path, dump, data.path());

    // The swapped dump has the same length and the same bytes in another order, so a digest that
    // ignored order would wrongly accept it.
    std::string first = dump, last = dump, swapped = dump.substr(dump.size() / 2) + dump.substr(0, dump.size() / 2);
    first.front() = '#';
    last.back() = '#';
    struct Case {
        const char* name;
        std::string dump;
        std::string failure;
    } cases[] = {
        {"the dump it was written from", dump, ""},
        {"its first byte changed", first, "database.sql khác bản dump"},
        {"its last byte changed", last, "database.sql khác bản dump"},
        {"its halves swapped", swapped, "database.sql khác bản dump"},
        {"one byte short", dump.substr(0, dump.size() - 1),
         "database.sql dài " + std::to_string(dump.size()) + " bytes, bản dump dài " + std::to_string(dump.size() - 1) +
             " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_text([&] { check_archive_dump(path, dump_digest(c.dump)); }), c.failure);
    }
    // Digests gathered piece by piece are those of the whole.
    DumpHasher pieces;
    // Pieces of 65537 bytes start one byte later each time relative to 64 KiB blocks, so the
    // hasher cannot depend on aligned input.
    for (std::size_t at = 0; at < dump.size(); at += 65537) pieces.add(std::string_view(dump).substr(at, 65537));
    EXPECT_EQ(pieces.digest(), dump_digest(dump));
}

TEST(BackupArchive, WithoutMediaFoldersOnlyTheDump) {
    TempDir data;
    fs::create_directories(data.path() / "attachments");  // empty: no entry
    // A plain file under a media folder's name must be passed over like a missing folder, not fail
    // the backup.
    write_file(data.path() / "product_images", "a file, not a folder");
    auto archive = build_backup_archive("SELECT 1;\n", data.path());
    EXPECT_EQ(names(read_backup_archive(archive)), std::vector<std::string>{"database.sql"});
    EXPECT_EQ(read_archive_entry(archive, "database.sql"), "SELECT 1;\n");
    // An absent entry is an ordinary answer, nullopt; exceptions are for archives that cannot be
    // read.
    EXPECT_EQ(read_archive_entry(archive, "attachments/x"), std::nullopt);
    // A cut-off archive does not read as one.
    EXPECT_ANY_THROW(read_backup_archive(std::string_view(archive).substr(0, archive.size() / 2)));
}

TEST(BackupArchive, AnUnreadableMediaFileFailsTheWholeArchive) {
    TempDir data;
    fs::create_directories(data.path() / "attachments");
    // A regular file whose read fails, even for root.
    fs::create_symlink("/proc/self/mem", data.path() / "attachments" / "held.pdf");
    // The build has to throw: leaving the file out would give an archive that looks complete but
    // lacks an attachment.
    EXPECT_ANY_THROW(build_backup_archive("SELECT 1;\n", data.path()));
}

// dump -> archive -> extract -> psql into another database -> the same rows,
// without the signing key and the sessions.
TEST(BackupArchive, RoundTripThroughPsqlKeepsEveryRow) {
    auto source = test::fresh_database("bk_round_src");
    test::seed_backup_rows(*source);
    TempDir data;
    write_file(data.path() / "product_images" / "p1.png", "png");
    auto archive = build_backup_archive(test::dump_test_database("bk_round_src"), data.path());

    auto dump = read_archive_entry(archive, "database.sql");
    ASSERT_TRUE(dump);
    EXPECT_EQ(validate_backup_dump(*dump), std::nullopt);
    // The check is appended to the script, so psql runs it right after the rows are loaded, in the
    // same session.
    write_file(data.path() / "restore.sql", *dump + restore_check_sql());
    auto target = test::empty_database("bk_round_dst");
    test::psql_load("bk_round_dst", data.path() / "restore.sql");

    {
        // The filtered rows are deleted from the source only after its dump was taken; from then
        // on both databases should hold the same rows and their checksums can be compared
        // directly.
        auto tx = source->begin();
        tx.exec("DELETE FROM app_config WHERE key = 'jwt_secret'");
        tx.exec("DELETE FROM local_sessions");
        tx.commit();
    }
    auto expected = test::table_checksums(*source);
    EXPECT_EQ(test::table_checksums(*target), expected);
    // Without this, two empty results would compare equal and the test would prove nothing.
    EXPECT_GT(expected.size(), 20u);
    auto conn = target->acquire();
    EXPECT_EQ(conn.query_one("SELECT name FROM products WHERE id = 'p1'").get<std::string>(0), "Cà phê\tđặc biệt");
    // Here the key's name stands in the value column. The row must survive, which shows that the
    // filter goes by the key column and not by a text match on the line.
    EXPECT_EQ(conn.query_one("SELECT value FROM app_config WHERE key = 'shop_note'").get<std::string>(0), "jwt_secret");
}

// Two refusals, told apart by their markers: a database without tables, and one with the full
// schema but no user left. FAIL() returns from the test without throwing, so the catch below it
// does not swallow it.
TEST(BackupArchive, RestoreCheckRefusesAnEmptyDatabase) {
    auto pool = test::empty_database("bk_check_empty");
    auto conn = pool->acquire();
    try {
        conn.exec_script(restore_check_sql());
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("MERVANE_RESTORE_MISSING_TABLES"), std::string::npos) << e.what();
    }
    auto migrated = test::fresh_database("bk_check_nousers");
    auto c2 = migrated->acquire();
    c2.exec("DELETE FROM local_users");
    try {
        c2.exec_script(restore_check_sql());
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("MERVANE_RESTORE_NO_USERS"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace mervane::backup
