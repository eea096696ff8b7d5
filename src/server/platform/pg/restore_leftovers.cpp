#include "platform/pg/restore_leftovers.hpp"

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

bool recover_cut_restore(db::Conn& superuser, const std::string& database) {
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
    if (!leftover_database_exists(superuser, old)) return false;
    if (!restore_mark_id(database_comment(superuser, database))) {
        logger()->error("CSDL {} còn lại bên cạnh {} mà không rõ bản nào là dữ liệu của cửa hàng: giữ nguyên cả hai",
                        old, database);
        return true;
    }
    leftover_drop_database(superuser, old);
    logger()->info("Đã xoá CSDL {} của lần khôi phục trước (đã có trong bản sao lưu trước khôi phục)", old);
    return false;
}

}  // namespace mervane::pg
