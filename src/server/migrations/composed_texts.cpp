/*
 * Runs the script that composes stored texts inside the caller's transaction, then reads its
 * report in order, logs each row by kind and returns the merges; committing is left to the caller.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {

std::vector<std::string> compose_stored_texts(db::Tx& tx, std::int64_t /*now*/) {
    tx.exec_script(migration_sql("composed_texts.sql"));
    auto rows = tx.query("SELECT kind, detail FROM composed_texts_report ORDER BY seq");
    std::vector<std::string> merged;
    for (auto row : rows) {
        const auto kind = row.get<std::string>(0);
        const auto detail = row.get<std::string>(1);
        // Only merges reach the caller. Names kept apart and texts left alone are just logged as
        // warnings, and any other kind counts as respelled.
        if (kind == "merged") {
            migration_log()->info("Đã gộp hai cách viết một tên: {}", detail);
            merged.push_back(detail);
        } else if (kind == "kept") {
            migration_log()->warn("Giữ riêng hai cách viết một tên (không gộp được): {}", detail);
        } else if (kind == "left") {
            migration_log()->warn("Không chuẩn hoá được chữ: {}", detail);
        } else {
            migration_log()->info("Đã chuẩn hoá chữ dựng sẵn (NFC): {}", detail);
        }
    }
    return merged;
}

}  // namespace mervane::migrations
