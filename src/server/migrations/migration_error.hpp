#pragma once
// The error of a migration step that stops the run: the step's label as the
// message, the database error (or the nested step's error) as its cause,
// attached with std::throw_with_nested so core::failure_chain walks it.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/failure.hpp"

namespace mervane::migrations {

class MigrationError : public core::Failure {
public:
    using core::Failure::Failure;
};

// Runs `work`; any exception it throws comes out as MigrationError(label) with
// the original as its cause.
template <class F> decltype(auto) labelled(std::string_view label, F&& work) {
    try {
        return std::forward<F>(work)();
    } catch (...) {
        std::throw_with_nested(MigrationError(std::string(label)));
    }
}

}  // namespace mervane::migrations
