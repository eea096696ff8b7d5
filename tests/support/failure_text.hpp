#pragma once
// The whole failure chain a call throws ("outer: cause: root"), or "" when it
// returns: the form in which the program stores and shows its failures.
#include <functional>
#include <string>

#include "platform/core/failure.hpp"

namespace mervane::test {

inline std::string failure_text(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return core::chain_text(std::current_exception());
    }
    return "";
}

}  // namespace mervane::test
