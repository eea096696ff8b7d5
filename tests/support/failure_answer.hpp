#pragma once
// What a client is answered when `f` fails inside a handler: the failure as
// the handler boundary turns it into status and body, whatever type carried
// it up there.
#include <functional>
#include <string_view>

#include "platform/http/error_response.hpp"

namespace mervane::test {

inline constexpr std::string_view kInternalErrorBody =
    R"({"error":"Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật",)"
    R"("message":"Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật"})";

inline http::Response failure_answer(const std::function<void()>& f) {
    return http::answer_of([&] {
        f();
        return http::Response{};
    });
}

}  // namespace mervane::test
