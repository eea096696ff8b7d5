/*
 * Runs migration work in two forms. A batch sends one SQL text and reports failure under its
 * label; a one-shot does its work and records a marker in app_config within one transaction, so
 * neither is stored without the other. The remaining helpers supply SQL texts, time, the logger
 * and log wording.
 */
#include "migrations/step_forms.hpp"

#include <chrono>
#include <exception>
#include <string>

#include "migrations/migration_error.hpp"
#include "platform/core/embedded_sql.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"

namespace mervane::migrations {

std::shared_ptr<spdlog::logger> migration_log() {
    static auto lg = logging::logger("mervane_desktop::server::db");
    return lg;
}

std::string_view migration_sql(std::string_view file) {
    return core::embedded_sql("migrations/sql/" + std::string(file));
}

void run_batch(db::Pool& pool, std::string_view label, std::string_view sql_text) {
    labelled(label, [&] { pool.acquire().exec_script(sql_text); });
}

std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Call it inside a catch block; elsewhere there is no current exception to describe.
std::string current_error_text() { return core::chain_text(std::current_exception()); }

std::vector<std::string> run_one_shot(db::Pool& pool, const OneShot& step) {
    db::Tx tx = pool.begin();
    tx.advisory_lock(step.lock);
    if (tx.query_opt("SELECT value FROM app_config WHERE key = $1", step.key)) {
        tx.rollback();
        // The caller cannot tell this from a run whose work touched no keys.
        return {};
    }
    // The work and its marker share this one timestamp.
    const std::int64_t now = unix_now();
    std::vector<std::string> keys = step.work(tx, now);
    if (step.marker == OneShot::Marker::plain_true) {
        tx.exec("INSERT INTO app_config(key, value, updated_at) VALUES ($1, 'true', $2) ON CONFLICT (key) DO NOTHING",
                step.key, now);
    } else {
        std::string value;
        for (const auto& k : keys) {
            if (!value.empty()) value += ',';
            value += k;
        }
        if (value.empty()) value = "true";
        tx.exec("INSERT INTO app_config(key, value, updated_at) VALUES ($1, $2, $3) "
                "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at",
                step.key, value, now);
    }
    tx.commit();
    // Reached only after the commit, so a caller never logs keys that were rolled back.
    return keys;
}

std::string quoted_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        out += keys[i];
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace mervane::migrations
