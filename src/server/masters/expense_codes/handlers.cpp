// Expense and income codes: the headings of money that is neither a customer
// nor a supplier debt. One list serves both directions; the document that
// names a code gives the direction. A used code is switched off, never
// removed, so old vouchers keep their heading.
#include "masters/expense_codes/handlers.hpp"

#include <fmt/format.h>

#include <utility>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/expense_codes/dto.hpp"
#include "masters/expense_codes/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/removal_answers.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::expense_codes_api {

using core::AppError;

namespace {

// The columns must arrive as id, code, name, is_active, created_at. The initialiser follows the
// struct's alphabetical members instead, hence the mixed indexes.
ExpenseCode read_expense_code(const db::Row& r) {
    return ExpenseCode{r.get<std::string>(1), r.get<std::int64_t>(4), r.get<std::string>(0), r.get<bool>(3),
                       r.get<std::string>(2)};
}

AppError expense_code_not_found() { return AppError::not_found("Không tìm thấy mã chi phí"); }

// Gives the trimmed code to store, or nullopt when typed codes are off or the code is absent or
// blank. For nullopt a create allocates a code and an update keeps the stored one. On an update
// except_id is the row's own id, so that changing only the case of its code is not a clash; a
// create passes "".
std::optional<std::string> expense_typed_code(db::Tx& tx, bool manual, const std::optional<std::string>& code,
                                              std::string_view except_id) {
    if (!manual || !code) return std::nullopt;
    auto t = core::trimmed(*code);
    if (t.empty()) return std::nullopt;
    if (codes::typed_code_taken(tx, "expense_codes", t, except_id))
        throw AppError::conflict(fmt::format("Mã chi phí '{}' đã tồn tại", t));
    return t;
}

// Works in the caller's transaction, and the caller must commit it. No row updated means the code
// no longer exists, which is answered as not found.
core::DeactivatedAnswer deactivate_used_expense_code(db::Tx& tx, const std::string& id) {
    if (queries::deactivate_expense_code(tx, id) == 0) throw expense_code_not_found();
    return core::DeactivatedAnswer{
        true, "Mã chi phí đã được dùng ở phiếu thu/chi nên không xoá hẳn được — đã chuyển sang Ngừng sử dụng."};
}

}  // namespace

// GET /api/expense-codes: active and inactive codes together.
http::Response list_expense_codes(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<ExpenseCodeListQuery>(req);
    ExpenseCodeListAnswer answer;
    for (auto r : queries::list_expense_codes(*st.pool, q)) answer.data.push_back(read_expense_code(r));
    return http::json_response(answer);
}

// POST /api/expense-codes. The receipt and payment forms send only a name.
http::Response create_expense_code(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CreateExpenseCodeRequest>(req);
    ExpenseCode e;
    e.name = core::trimmed(body.name);
    // Tested after trimming, so a name of spaces alone is refused too.
    if (e.name.empty()) throw AppError::bad_request("Vui lòng nhập tên mã chi phí");
    e.id = core::new_ulid();
    e.created_at = auth::unix_now();
    // Read from the pool before the transaction begins, so the request does not ask for a second
    // connection while it holds one.
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    try {
        auto tx = st.pool->begin();
        auto code = expense_typed_code(tx, manual, body.code, "");
        // The code is chosen in the same transaction that inserts the row, so both are kept or
        // dropped together.
        e.code = code ? *code : codes::allocate_code(tx, codes::kExpenseCodes);
        queries::insert_expense_code(tx, e);
        tx.commit();
    } catch (const db::Error& err) {
        // Two requests can both find a typed code free and then both insert it. The unique
        // constraint stops the second, which gets a Conflict like the one from the earlier check.
        // Other database errors pass through.
        if (err.is_unique_violation()) throw AppError::conflict("Mã chi phí đã tồn tại");
        throw;
    }
    return http::json_response(ExpenseCodeAnswer{std::move(e)});
}

// PUT /api/expense-codes/:id. Row locked, only the given columns written.
http::Response update_expense_code(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<UpdateExpenseCodeRequest>(req);
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    auto tx = st.pool->begin();
    // The lock comes first so that a concurrent change to this row is finished before the code
    // check, the write and the read below.
    if (!queries::lock_expense_code(tx, id)) throw expense_code_not_found();
    auto code = expense_typed_code(tx, manual, body.code, id);
    // The name goes in as sent, without the trimming that a create does. An empty optional leaves
    // its column alone, so a rename cannot switch a code back on.
    queries::update_expense_code(tx, id, body.name, body.is_active, code);
    // Read back in the same transaction, because the answer also carries the columns the body left
    // out.
    auto row = queries::find_expense_code(tx, id);
    // The row was locked above, so its absence here is an internal failure and not a 404.
    if (!row) throw core::Failure("update_expense_code: the updated row is gone");
    auto saved = read_expense_code(*row);
    tx.commit();
    return http::json_response(ExpenseCodeAnswer{std::move(saved)});
}

// DELETE /api/expense-codes/:id
http::Response delete_expense_code(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    try {
        auto tx = st.pool->begin();
        if (!queries::lock_expense_code(tx, id)) throw expense_code_not_found();
        // The count decides between the two outcomes: any use switches the code off, none removes
        // the row.
        const auto uses = queries::count_expense_code_uses(tx, id);
        if (uses > 0) {
            auto answer = deactivate_used_expense_code(tx, id);
            tx.commit();
            return http::json_response(answer);
        }
        if (queries::delete_expense_code(tx, id) == 0) throw expense_code_not_found();
        tx.commit();
        return http::json_response(core::DeletedAnswer{true, "Đã xoá hẳn mã chi phí"});
    } catch (const db::Error& e) {
        // A foreign key violation means that something still refers to the code although the count
        // was zero. Only that error goes on to the switch-off below; the rest are rethrown.
        if (!e.is_foreign_key_violation()) throw;
    }
    // PostgreSQL accepts no further statements in a transaction after one has failed, so the
    // switch-off needs a new one. The row may have gone in between, in which case the helper
    // answers not found.
    auto tx = st.pool->begin();
    auto answer = deactivate_used_expense_code(tx, id);
    tx.commit();
    return http::json_response(answer);
}

}  // namespace mervane::handlers::expense_codes_api
