#include "pg/pg_log.hpp"

#include <spdlog/spdlog.h>

namespace mervane::pg {

std::shared_ptr<spdlog::logger> log() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        if (auto existing = spdlog::get("mervane::pg")) return existing;
        auto created = spdlog::default_logger()->clone("mervane::pg");
        spdlog::register_logger(created);
        return created;
    }();
    return logger;
}

}  // namespace mervane::pg
