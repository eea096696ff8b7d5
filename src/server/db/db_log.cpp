#include "db/db_log.hpp"

#include <spdlog/spdlog.h>

namespace mervane::db {

std::shared_ptr<spdlog::logger> log() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        if (auto existing = spdlog::get("mervane::db")) return existing;
        auto created = spdlog::default_logger()->clone("mervane::db");
        spdlog::register_logger(created);
        return created;
    }();
    return logger;
}

}  // namespace mervane::db
