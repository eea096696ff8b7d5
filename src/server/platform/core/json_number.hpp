#pragma once
// A double as the answers write it: a number when finite, otherwise null (a
// stored NaN or infinity never becomes text JSON cannot read back).
#include <cmath>
#include <optional>

#include <boost/json/value.hpp>

namespace mervane::core {

inline boost::json::value finite_or_null(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

// The same rule for a record member: none when not finite.
inline std::optional<double> finite_or_none(double x) {
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

}  // namespace mervane::core
