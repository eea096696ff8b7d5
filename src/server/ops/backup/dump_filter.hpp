#pragma once
// Plain-text dumps of the program's database: the filter that keeps the
// token-signing key and the login sessions out of every dump we hand out, the
// checks a dump must pass before it may replace the live data, and the SQL
// check a restore runs after loading one. Dumps are byte strings: pg_dump
// writes whatever bytes the rows hold, valid UTF-8 or not.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::backup {

// The tables without which a restored database is not ours, in check order.
inline constexpr std::array<std::string_view, 7> kCoreTables = {
    "local_users", "app_config", "products", "customers", "sale_orders", "purchase_orders", "inventory"};

// app_config keys that never leave the database in a dump.
inline constexpr std::array<std::string_view, 1> kSecretSettingsKeys = {"jwt_secret"};

// Refusal texts of validate_backup_dump.
inline constexpr std::string_view kNotABackupMessage =
    "File không phải bản sao lưu Mervane hợp lệ (chọn file .zip tạo bởi Sao lưu / Xuất dữ liệu). "
    "Dữ liệu hiện tại được giữ nguyên.";
inline constexpr std::string_view kTruncatedBackupMessage =
    "File sao lưu bị cắt cụt / chưa đầy đủ. Dữ liệu hiện tại được giữ nguyên.";

// The dump without the jwt_secret row of app_config and without any row of
// local_sessions (COPY or INSERT form); every other line is copied byte for
// byte with its own line ending. Filtering twice changes nothing.
std::string strip_jwt_secret_from_dump(std::string_view dump);

// The same filter over a dump that arrives in pieces of any size (a line may
// be split between two): feed appends the kept bytes to `out` as soon as
// their line is complete, finish the last line without an ending.
class DumpFilter {
public:
    void feed(std::string_view chunk, std::string& out);
    void finish(std::string& out);

private:
    bool keep_line(std::string_view line);
    int mode_ = 0;  // 0 outside COPY data, 1 in app_config rows, 2 in local_sessions rows
    std::size_t key_index_ = 0;
    std::string partial_;
};

// nullopt when the dump may be restored, else the refusal text for the user.
std::optional<std::string> validate_backup_dump(std::string_view dump);

// The same checks over a dump that arrives in pieces of any size, keeping
// only its first and last 4 KiB and a few bytes around each seam: a dump on
// its way into a file is judged without staying in memory.
class DumpValidator {
public:
    void feed(std::string_view piece);
    // The verdict on everything fed so far.
    std::optional<std::string> refusal() const;

private:
    std::uint64_t length_ = 0;
    std::string head_;  // the first kEdge bytes
    std::string tail_;  // at least the last kEdge bytes (up to twice that)
    std::string seam_;  // the last bytes fed, one fewer than the longest table definition
    std::array<bool, kCoreTables.size()> found_{};
};

// A DO block that raises MERVANE_RESTORE_MISSING_TABLES or MERVANE_RESTORE_NO_USERS.
std::string restore_check_sql();

}  // namespace mervane::backup
