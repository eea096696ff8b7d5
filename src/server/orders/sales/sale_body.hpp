#pragma once
// Reading a sale order body that arrived as a generic value: a record that
// does not fit is the sale's own 400 with the decoder's text after its prefix.
#include <boost/json/value.hpp>

#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"

namespace mervane::handlers::sales_api {

template <class T> T decode_sale_body(const boost::json::value& body) {
    try {
        return core::decode_value<T>(body, {.bound_figures = true});
    } catch (const core::JsonDataError& e) {
        throw core::AppError::bad_request(std::string("Dữ liệu đơn bán không hợp lệ: ") + e.what());
    }
}

}  // namespace mervane::handlers::sales_api
