#pragma once
// Request and answer records of the routes under /api/expense-codes; answer
// members in ascending order of name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::expense_codes_api {

struct ExpenseCode {
    std::string code;
    std::int64_t created_at = 0;
    std::string id;
    bool is_active = true;
    std::string name;
};
MERVANE_RECORD(ExpenseCode, (code, created_at, id, is_active, name))

struct ExpenseCodeListQuery {
    std::optional<std::string> search;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(ExpenseCodeListQuery, (search, sort_by, sort_dir))

struct CreateExpenseCodeRequest {
    std::optional<std::string> code;
    std::string name;
};
MERVANE_RECORD(CreateExpenseCodeRequest, (code, name))

// Absent or null keeps the stored value.
struct UpdateExpenseCodeRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateExpenseCodeRequest, (code, name, is_active))

struct ExpenseCodeAnswer {
    ExpenseCode data;
};
MERVANE_RECORD(ExpenseCodeAnswer, (data))

struct ExpenseCodeListAnswer {
    std::vector<ExpenseCode> data;
};
MERVANE_RECORD(ExpenseCodeListAnswer, (data))

}  // namespace mervane::handlers::expense_codes_api
