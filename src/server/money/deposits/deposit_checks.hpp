#pragma once
// The rules of a new deposit and of its pay-back that need no database.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/fwd.hpp>

namespace mervane::handlers::deposits_api {

// A JSON number as whole units: an integer that fits is taken unchanged, any
// other number truncated toward zero and held at the 64-bit limits; nothing
// for every other JSON type.
std::optional<std::int64_t> whole_number_from_json(const boost::json::value* v) noexcept;

// The end of the price hold: the given instant, else the deposit date plus
// the given days, else plus the default days. BadRequest when the end does
// not fit 64 bits or is not after the deposit date.
std::int64_t deposit_hold_end(std::int64_t deposit_date, std::optional<std::int64_t> given_until,
                              std::optional<std::int64_t> given_days, std::int64_t default_days);

// The direction as stored: "received" when absent, else exactly "received"
// or "paid"; BadRequest for any other text.
std::string deposit_direction(const std::optional<std::string>& direction);

}  // namespace mervane::handlers::deposits_api
