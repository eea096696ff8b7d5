#pragma once
// Reading a sale order body that arrived as a generic value: a record that
// does not fit is the sale's own 400 with the decoder's text after its prefix.
#include <boost/json/value.hpp>

#include "platform/http/json_io.hpp"

namespace mervane::handlers::sales_api {

template <class T> T decode_sale_body(const boost::json::value& body) {
    return http::decode_body_value<T>(body, "Dữ liệu đơn bán không hợp lệ: ");
}

}  // namespace mervane::handlers::sales_api
