#pragma once
#include <algorithm>
#include <vector>

namespace mervane::core {

// The values once each, in ascending order: the id list of one `= ANY($1)`
// read, and the order in which keys are locked.
template <class T> std::vector<T> sorted_distinct(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace mervane::core
