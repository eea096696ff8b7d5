#include "pg/pg_log.hpp"

#include <spdlog/spdlog.h>

namespace mervane::pg {

std::shared_ptr<spdlog::logger> logger() {
    static const std::shared_ptr<spdlog::logger> instance = [] {
        if (auto existing = spdlog::get("mervane::pg")) return existing;
        auto created = spdlog::default_logger()->clone("mervane::pg");
        spdlog::register_logger(created);
        return created;
    }();
    return instance;
}

}  // namespace mervane::pg
