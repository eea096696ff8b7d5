#pragma once
// One page of a document list as every list route answers it: the rows, the
// page size and page number echoed back, and the count of all matching rows.
#include <boost/describe/class.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mervane::core {

// Members in ascending name order, so the answer reads the same as a generic
// JSON object of the same members.
template <class T>
struct Page {
    std::vector<T> data;
    std::int64_t limit = 0;
    std::int64_t page = 0;
    std::int64_t total = 0;
    BOOST_DESCRIBE_CLASS(Page, (), (data, limit, page, total), (), ())
};

template <class T>
constexpr std::string_view mervane_record_name(const Page<T>*) {
    return "Page";
}

}  // namespace mervane::core
