#pragma once
// The two answers of deleting a master record: removed for good, or switched
// to "Ngừng sử dụng" because documents still name it.
#include <string>

#include "platform/core/record.hpp"

namespace mervane::core {

struct DeletedAnswer {
    bool deleted = true;
    std::string message;
};
MERVANE_RECORD(DeletedAnswer, (deleted, message))

struct DeactivatedAnswer {
    bool deactivated = true;
    std::string message;
};
MERVANE_RECORD(DeactivatedAnswer, (deactivated, message))

}  // namespace mervane::core
