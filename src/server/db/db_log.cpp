/*
 * Hands out one shared logger for the database code, made on first use.
 */
#include "db/db_log.hpp"

#include <spdlog/spdlog.h>

namespace mervane::db {

std::shared_ptr<spdlog::logger> logger() {
    // An already registered logger is reused, since spdlog refuses a duplicate name.
    static const std::shared_ptr<spdlog::logger> instance = [] {
        if (auto existing = spdlog::get("mervane::db")) return existing;
        auto created = spdlog::default_logger()->clone("mervane::db");
        spdlog::register_logger(created);
        return created;
    }();
    return instance;
}

}  // namespace mervane::db
