/*
 * Checks the settings file and the extra copy on real temporary folders, with MERVANE_DATA_DIR
 * pointing the code at them. The first tests fix the exact text, the texts that are refused and
 * the way a write replaces the file. The last one takes a single backup through no folder, a blank
 * one, a missing one and a working one, and looks after each at the returned text and the recorded
 * fields.
 */
#include "ops/backup/backup_config.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <iterator>

#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::backup {
namespace {
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_text(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

// The quotes in the path must come out escaped and the Vietnamese text as plain UTF-8. The compact
// answer for the settings requests is compared as well, so both forms keep the same names and
// order.
TEST(BackupConfigFile, TextFormIsIndentedInDeclarationOrder) {
    BackupConfig c;
    c.extra_dir = "/media/usb \"A\"";
    c.last_auto_at = 1741390200;
    c.last_auto_error = "Không ghi được file sao lưu: No space left on device";
    EXPECT_EQ(backup_config_text(c), "{\n"
                                     "  \"extra_dir\": \"/media/usb \\\"A\\\"\",\n"
                                     "  \"last_extra_ok_at\": null,\n"
                                     "  \"last_extra_error\": null,\n"
                                     "  \"last_extra_error_at\": null,\n"
                                     "  \"last_auto_at\": 1741390200,\n"
                                     "  \"last_auto_error\": \"Không ghi được file sao lưu: No space left on device\"\n"
                                     "}");
    EXPECT_EQ(parse_backup_config(backup_config_text(c)), c);
    EXPECT_EQ(boost::json::serialize(backup_config_json(c)),
              "{\"extra_dir\":\"/media/usb \\\"A\\\"\",\"last_extra_ok_at\":null,\"last_extra_error\":null,"
              "\"last_extra_error_at\":null,\"last_auto_at\":1741390200,\"last_auto_error\":\"Không ghi được file sao "
              "lưu: No space left on device\"}");
}

// Unknown members and nulls are accepted, but a time given as a string or a fraction refuses the
// whole text, even with a good extra_dir beside it. The file half of the test shows what a reader
// sees then: the plain default, not the members that did parse.
TEST(BackupConfigFile, ReadingFallsBackToTheDefault) {
    BackupConfig with_dir;
    with_dir.extra_dir = "/mnt/x";
    struct Case {
        const char* text;
        std::optional<BackupConfig> parsed;
    } cases[] = {
        {"{}", BackupConfig{}},
        {R"({"extra_dir":"/mnt/x","other":[1,2]})", with_dir},
        {R"({"extra_dir":"/mnt/x","last_auto_at":null})", with_dir},
        {R"({"extra_dir":"/mnt/x","last_auto_at":"1700000000"})", std::nullopt},
        {R"({"last_auto_at":1.5})", std::nullopt},
        {R"({"extra_dir":"/mnt/x"} x)", std::nullopt},
        {"[1]", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_backup_config(c.text), c.parsed) << c.text;

    test::TempDir data;
    test::ScopedEnv env("MERVANE_DATA_DIR", data.path().string());
    // An explicit read without the lock is fine here, as the test has a single thread.
    EXPECT_EQ(read_backup_config(), BackupConfig{}) << "no file yet";
    write_text(data.path() / "backup-config.json", R"({"extra_dir":"/mnt/x","last_auto_at":"1"})");
    EXPECT_EQ(read_backup_config(), BackupConfig{});
}

TEST(BackupConfigFile, WritesThroughTheTemporaryName) {
    test::TempDir data;
    test::ScopedEnv env("MERVANE_DATA_DIR", data.path().string());
    BackupConfig c;
    c.last_extra_ok_at = 5;
    write_backup_config(c);
    EXPECT_EQ(read_text(data.path() / "backup-config.json"), backup_config_text(c));
    EXPECT_FALSE(fs::exists(data.path() / "backup-config.json.tmp"));
    EXPECT_EQ(load_backup_config(), c);

    // The temporary name taken by a folder: the write fails and the old file stays.
    fs::create_directory(data.path() / "backup-config.json.tmp");
    c.last_extra_ok_at = 6;
    // A folder cannot be opened for writing, so the failure comes before the rename and the stored
    // 5 is never touched.
    EXPECT_ANY_THROW(write_backup_config(c));
    EXPECT_EQ(load_backup_config().last_extra_ok_at, 5);
}

TEST(ExtraCopy, CopiesRecordsAndReportsItsOutcome) {
    test::TempDir data, usb;
    test::ScopedEnv env("MERVANE_DATA_DIR", data.path().string());
    fs::create_directories(data.path() / "backups");
    fs::path backup = data.path() / "backups" / "mervane-auto-2026-12-14.zip";
    write_text(backup, "zipbytes");

    // No folder set, or only spaces: nothing happens, no settings file appears.
    EXPECT_EQ(copy_backup_to_extra_dir(backup), std::nullopt);
    // This update creates the settings file, so the copy below has something it could wrongly
    // change; comparing the text before and after shows that a blank folder records nothing.
    update_backup_config([](BackupConfig& c) { c.extra_dir = "   "; });
    auto before = read_text(data.path() / "backup-config.json");
    EXPECT_EQ(copy_backup_to_extra_dir(backup), std::nullopt);
    EXPECT_EQ(read_text(data.path() / "backup-config.json"), before);

    // A drive that is not connected.
    fs::path missing = usb.path() / "not-plugged";
    // The spaces around the path must be trimmed: the expected message holds the bare path.
    update_backup_config([&](BackupConfig& c) { c.extra_dir = " " + missing.string() + " "; });
    std::string message = "Thư mục không tồn tại hoặc chưa kết nối (USB chưa cắm?): " + missing.string();
    EXPECT_EQ(copy_backup_to_extra_dir(backup), message);
    auto failed = load_backup_config();
    EXPECT_EQ(failed.last_extra_error, message);
    EXPECT_TRUE(failed.last_extra_error_at.has_value());
    // No copy has succeeded yet, so a failure must not fill in the success time.
    EXPECT_FALSE(failed.last_extra_ok_at.has_value());
    EXPECT_TRUE(fs::exists(backup));

    // Connected: the copy lands under its own name and clears the error fields.
    update_backup_config([&](BackupConfig& c) {
        c.extra_dir = usb.path().string();
        // Stands for a value stored by the automatic backup; the copy's own record must read it
        // and write it back unchanged.
        c.last_auto_at = 77;
    });
    EXPECT_EQ(copy_backup_to_extra_dir(backup), std::nullopt);
    EXPECT_EQ(read_text(usb.path() / "mervane-auto-2026-12-14.zip"), "zipbytes");
    // Neither the temporary copy nor the write probe may stay on the drive after a success.
    EXPECT_FALSE(fs::exists(usb.path() / "mervane-auto-2026-12-14.zip.tmp"));
    EXPECT_FALSE(fs::exists(usb.path() / ".mervane-write-test"));
    auto ok = load_backup_config();
    EXPECT_TRUE(ok.last_extra_ok_at.has_value());
    EXPECT_FALSE(ok.last_extra_error.has_value());
    EXPECT_FALSE(ok.last_extra_error_at.has_value());
    EXPECT_EQ(ok.last_auto_at, 77) << "fields of other writers are kept";
}

}  // namespace
}  // namespace mervane::backup
