#include "masters/codes/master_codes.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "platform/db/session.hpp"

namespace mervane::codes {

std::string next_code(db::Session& db, const CodeSeries& s) noexcept {
    std::string number = "1";
    try {
        // The prefix is matched in any letter case, folded as the uniqueness
        // check folds codes: a typed "nkh002" is the same code as NKH002, so
        // the series must step over it, or every later creation is refused.
        // The arithmetic stays in NUMERIC, which holds a digit string of any
        // length: no stored number can overflow it or send the series back
        // onto a code already taken.
        std::string prefix(s.prefix);
        for (char& c : prefix)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        auto row = db.query_one(db::NamedStatement::shaped(
            "codes.next_code",
            fmt::format("SELECT (COALESCE(MAX(v), 0) + 1)::TEXT FROM (SELECT CAST(substring(LOWER(code)"
                        " FROM '^{0}([0-9]+)$') AS NUMERIC) AS v FROM {1}"
                        " WHERE LOWER(code) ~ '^{0}[0-9]+$') c",
                        prefix, s.table)));
        number = row.get<std::string>(0);
    } catch (...) {
        number = "1";
    }
    if (number.size() < static_cast<std::size_t>(s.min_digits))
        number.insert(0, static_cast<std::size_t>(s.min_digits) - number.size(), '0');
    return std::string(s.prefix) + number;
}

}  // namespace mervane::codes
