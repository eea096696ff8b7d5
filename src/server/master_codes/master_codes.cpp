#include "master_codes/master_codes.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "db/session.hpp"

namespace mervane::master_codes {

std::string next_code(db::Session& db, const CodeSeries& s) noexcept {
    std::int64_t highest = 0;
    try {
        // NUMERIC reads a digit string of any length, so no stored code can
        // make the lookup fail; numbers whose successor leaves the 64-bit
        // range are skipped rather than wrapped or turned into code 1 again.
        auto row = db.query_one(fmt::format("SELECT COALESCE(MAX(v), 0)::BIGINT FROM (SELECT CAST(substring(code FROM "
                                            "'^{0}([0-9]+)$') AS NUMERIC) AS v FROM {1} WHERE code ~ '^{0}[0-9]+$') c"
                                            " WHERE v < 9223372036854775807",
                                            s.prefix, s.table));
        highest = row.get<std::int64_t>(0);
    } catch (...) {
        highest = 0;
    }
    return fmt::format("{}{:0{}}", s.prefix, highest + 1, s.min_digits);
}

}  // namespace mervane::master_codes
