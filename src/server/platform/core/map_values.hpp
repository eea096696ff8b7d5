#pragma once
// References to every entry of a hash table: the elements of a set, the
// mapped values of a map. The order is the table's own and unspecified;
// callers that need an order (locks, messages) sort the references.
#include <functional>
#include <type_traits>
#include <vector>

namespace mervane::core {

namespace map_values_detail {
template <class Table, class = void> struct entry { using type = typename Table::value_type; };
template <class Table> struct entry<Table, std::void_t<typename Table::mapped_type>> {
    using type = typename Table::mapped_type;
};
}  // namespace map_values_detail

template <class Table> auto map_values(const Table& table) {
    using Entry = typename map_values_detail::entry<Table>::type;
    std::vector<std::reference_wrapper<const Entry>> out;
    out.reserve(table.size());
    for (const auto& item : table) {
        if constexpr (std::is_same_v<Entry, typename Table::value_type>) {
            out.emplace_back(item);
        } else {
            out.emplace_back(item.second);
        }
    }
    return out;
}

}  // namespace mervane::core
