#include "migrations/step_bodies.hpp"

#include <algorithm>
#include <array>

namespace mervane::migrations {

bool one_shot_work_exists(std::string_view marker_key) {
    // Remove a key here when its work below is written.
    static constexpr std::array<std::string_view, 0> kNotWritten = {};
    return std::find(kNotWritten.begin(), kNotWritten.end(), marker_key) == kNotWritten.end();
}


}  // namespace mervane::migrations
