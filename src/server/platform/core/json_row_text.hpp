#pragma once
// A nullable text column as the answers write it: the stored text, or null.
// A template over the row type, so core does not depend on the database layer.
#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace mervane::core {

template <class Row> boost::json::value text_or_null(const Row& row, int column) {
    auto v = row.template get<std::optional<std::string>>(column);
    if (v) return boost::json::value(*v);
    return nullptr;
}

}  // namespace mervane::core
