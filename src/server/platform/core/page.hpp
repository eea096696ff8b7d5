#pragma once
// One page of a document list and the one writer of its answer: the rows,
// then the paging members that list echoes, in its own order (clients read
// each envelope as it is, see PageEcho).
//
//   core::Page<boost::json::value> page{std::move(rows), paging.limit, paging.page, total};
//   return http::page_response(page);                              // data, limit, page, total
//   return http::page_response(page, core::PageEcho::limit_total); // data, limit, total
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json_codec.hpp"

namespace mervane::core {

template <class T> struct Page {
    std::vector<T> data;
    std::int64_t limit = 0;
    std::int64_t page = 0;
    std::int64_t total = 0;
};

// Which members follow "data", in order. Clients read these envelopes as
// they are, so each list keeps its own; none is ever reshaped to another.
enum class PageEcho {
    limit_page_total,  // {"data","limit","page","total"}: the documents' lists
    total_page_limit,  // {"data","total","page","limit"}: deposits
    limit_total,       // {"data","limit","total"}: lists paged by offset (disposals, counts, quotations)
    total,             // {"data","total"}: opening stock, unpaged unless asked
};

namespace page_detail {
inline void write_page_member(std::string& out, std::string_view key, std::int64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(value);
}
}  // namespace page_detail

// Compact UTF-8 as encode_json writes it: rows that are records in their
// declaration order, generic rows with their members in byte order of names.
template <class T> std::string encode_page(const Page<T>& page, PageEcho echo = PageEcho::limit_page_total) {
    using page_detail::write_page_member;
    std::string out = "{\"data\":";
    out += encode_json(page.data);
    switch (echo) {
        case PageEcho::limit_page_total:
            write_page_member(out, "limit", page.limit);
            write_page_member(out, "page", page.page);
            write_page_member(out, "total", page.total);
            break;
        case PageEcho::total_page_limit:
            write_page_member(out, "total", page.total);
            write_page_member(out, "page", page.page);
            write_page_member(out, "limit", page.limit);
            break;
        case PageEcho::limit_total:
            write_page_member(out, "limit", page.limit);
            write_page_member(out, "total", page.total);
            break;
        case PageEcho::total: write_page_member(out, "total", page.total); break;
    }
    out += '}';
    return out;
}

}  // namespace mervane::core
