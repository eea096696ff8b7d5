#include "platform/pg/restore_leftovers.hpp"

#include <algorithm>
#include <chrono>

#include "platform/db/session.hpp"
#include "platform/pg/pg_log.hpp"

namespace mervane::pg {
namespace {

constexpr std::string_view kRestoreMarkHead = "mervane restore ";

bool leftover_database_exists(db::Conn& conn, const std::string& name) {
    return conn.query_one("SELECT EXISTS(SELECT 1 FROM pg_database WHERE datname = $1)", name).get<bool>(0);
}

// The server quotes the names itself.
void leftover_rename_database(db::Conn& conn, const std::string& from, const std::string& to) {
    conn.exec(conn.query_one("SELECT format('ALTER DATABASE %I RENAME TO %I', $1::text, $2::text)", from, to)
                  .get<std::string>(0));
}

void leftover_drop_database(db::Conn& conn, const std::string& name) {
    conn.exec(
        conn.query_one("SELECT format('DROP DATABASE IF EXISTS %I WITH (FORCE)', $1::text)", name).get<std::string>(0));
}

}  // namespace

std::string restore_fresh_name(std::string_view database) { return std::string(database) + "_restore_new"; }

std::string restore_old_name(std::string_view database) { return std::string(database) + "_restore_old"; }

std::string restore_kept_name(std::string_view database, std::int64_t unix_seconds, int copy) {
    std::string tail = "_restore_kept_" + std::to_string(unix_seconds);
    if (copy > 1) tail += "_" + std::to_string(copy);
    // PostgreSQL would cut a longer name at the limit, through the tail (two
    // kept ones could then meet under one name) or through a character: the
    // database's part is shortened instead, at the start of a character.
    std::size_t head = std::min(database.size(), kMaxDatabaseNameBytes - tail.size());  // the tail is under 40 bytes
    while (head > 0 && head < database.size() && (static_cast<unsigned char>(database[head]) & 0xC0) == 0x80) --head;
    return std::string(database.substr(0, head)) + tail;
}

std::string restore_mark(std::string_view id) { return std::string(kRestoreMarkHead) + std::string(id); }

std::optional<std::string> restore_mark_id(const std::optional<std::string>& comment) {
    if (!comment || !comment->starts_with(kRestoreMarkHead) || comment->size() == kRestoreMarkHead.size())
        return std::nullopt;
    return comment->substr(kRestoreMarkHead.size());
}

std::optional<std::string> database_comment(db::Conn& conn, const std::string& name) {
    auto rows = conn.query("SELECT shobj_description(oid, 'pg_database') FROM pg_database WHERE datname = $1", name);
    if (rows.empty()) return std::nullopt;
    return rows[0].get<std::optional<std::string>>(0);
}

void set_database_comment(db::Conn& conn, const std::string& name, const std::optional<std::string>& comment) {
    const auto sql =
        comment ? conn.query_one("SELECT format('COMMENT ON DATABASE %I IS %L', $1::text, $2::text)", name, *comment)
                : conn.query_one("SELECT format('COMMENT ON DATABASE %I IS NULL', $1::text)", name);
    conn.exec(sql.get<std::string>(0));
}

std::optional<std::string> recover_cut_restore(db::Conn& superuser, const std::string& database) {
    const std::string fresh = restore_fresh_name(database), old = restore_old_name(database);
    if (!leftover_database_exists(superuser, database)) {
        if (leftover_database_exists(superuser, old)) {
            leftover_rename_database(superuser, old, database);
            logger()->warn(
                "Thiếu CSDL {} sau một lần khôi phục bị ngắt: đã đặt lại CSDL trước khôi phục ({}) vào tên {}",
                database, old, database);
        } else if (leftover_database_exists(superuser, fresh) && restore_mark_id(database_comment(superuser, fresh))) {
            leftover_rename_database(superuser, fresh, database);
            logger()->warn(
                "Thiếu CSDL {} sau một lần khôi phục bị ngắt: đã đặt CSDL khôi phục đã nạp xong ({}) vào tên {}",
                database, fresh, database);
        }
    }
    if (leftover_database_exists(superuser, fresh)) {
        leftover_drop_database(superuser, fresh);
        logger()->info("Đã xoá CSDL {} của một lần khôi phục không xong", fresh);
    }
    if (!leftover_database_exists(superuser, old)) return std::nullopt;
    if (restore_mark_id(database_comment(superuser, database))) {
        leftover_drop_database(superuser, old);
        logger()->info("Đã xoá CSDL {} của lần khôi phục trước (đã có trong bản sao lưu trước khôi phục)", old);
        return std::nullopt;
    }
    // Nothing proves the old one redundant: an earlier release dropped it
    // only at the next restore and never marked a database, and a hand
    // rename leaves the same. Left under its name it would block every
    // restore; dropped, it might be the only copy of something. So it moves
    // to a name of its own that no restore or start ever touches.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string kept = restore_kept_name(database, seconds);
    for (int copy = 2; leftover_database_exists(superuser, kept); ++copy)
        kept = restore_kept_name(database, seconds, copy);
    leftover_rename_database(superuser, old, kept);
    logger()->warn("CSDL {} còn lại bên cạnh {} mà không rõ bản nào là dữ liệu của cửa hàng: đã giữ nó lại dưới "
                   "tên {} (không xoá; xoá tay khi chắc không cần)",
                   old, database, kept);
    return kept;
}

}  // namespace mervane::pg
