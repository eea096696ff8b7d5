// Cash funds and bank accounts: the list with live balances, one account,
// the short list of cash funds below zero, and the writes that keep the cash
// book whole: an opening balance frozen once vouchers exist, no switch to a
// cash fund that would leave it negative, and a used account deactivated
// instead of deleted.
#include "masters/accounts/handlers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "masters/accounts/dto.hpp"
#include "masters/accounts/queries.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/deactivation/deactivation_guards.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/format.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/removal_answers.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/readers.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::accounts_api {

using core::AppError;

namespace {

constexpr std::string_view kAccountNotFound = "Không tìm thấy tài khoản";
constexpr std::string_view kAccountDeactivated =
    "Tài khoản đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng sử dụng (sổ quỹ được giữ nguyên).";

AppError account_not_found() { return AppError::not_found(std::string(kAccountNotFound)); }

void hide_account_money(CashAccount& a) {
    a.opening_balance.reset();
    a.current_balance.reset();
}

// The typed code when manual codes are on and one was typed; none otherwise
// (a code typed while they are off is ignored without a word).
std::optional<std::string> account_typed_code(bool manual, const std::optional<std::string>& code) {
    if (!manual || !code) return std::nullopt;
    auto t = core::trimmed(*code);
    if (t.empty()) return std::nullopt;
    return t;
}

void refuse_taken_account_code(db::Tx& tx, const std::string& code, std::string_view except_id) {
    if (codes::typed_code_taken(tx, "accounts", code, except_id))
        throw AppError::conflict(fmt::format("Mã tài khoản '{}' đã tồn tại", code));
}

// Switched off instead of deleted: the cash book keeps every voucher. A fund
// that still holds money is refused, so no balance disappears from view.
core::DeactivatedAnswer deactivate_with_vouchers(db::Tx& tx, const std::string& id) {
    if (auto left = deactivation::check_account_balance_zero(tx, id))
        throw AppError::conflict(fmt::format(
            "Không xoá được: {}. Hãy chuyển hết tiền sang tài khoản khác (Thu chi → Chuyển nội bộ) rồi xoá; muốn tạm "
            "không dùng thì tắt công tắc trạng thái (Ngừng sử dụng).",
            *left));
    queries::deactivate_account(tx, id, auth::unix_now());
    return core::DeactivatedAnswer{true, std::string(kAccountDeactivated)};
}

}  // namespace

// GET /api/accounts
http::Response list_accounts(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<core::ActiveListQuery>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    auto c = st.pool->acquire();
    AccountListAnswer answer{queries::list_accounts(c, q)};
    if (!finance)
        for (auto& a : answer.data) hide_account_money(a);
    return http::json_response(answer);
}

// GET /api/accounts/:id
http::Response get_account(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    std::optional<CashAccount> a;
    {
        auto c = st.pool->acquire();
        a = queries::find_account(c, id);
    }
    if (!a) throw account_not_found();
    if (!permissions::can_view_finance(*st.pool, user.id())) hide_account_money(*a);
    return http::json_response(AccountAnswer{std::move(*a)});
}

// GET /api/accounts/negative-cash: the warning banner of the interface.
http::Response list_negative_cash_accounts(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    NegativeCashAnswer answer;
    {
        auto c = st.pool->acquire();
        answer.data = queries::negative_cash_accounts(c);
    }
    if (!permissions::can_view_finance(*st.pool, user.id()))
        for (auto& e : answer.data) e.balance.reset();
    return http::json_response(answer);
}

// POST /api/accounts
http::Response create_account(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CreateAccountRequest>(req);

    CashAccount a;
    a.name = core::trimmed(body.name);
    if (a.name.empty()) throw AppError::bad_request("Vui lòng nhập tên tài khoản");
    a.id = core::new_ulid();
    a.created_at = a.updated_at = auth::unix_now();
    a.type = body.type.value_or("cash");
    a.bank_account = body.bank_account;
    a.opening_balance = a.current_balance = body.opening_balance.value_or(0.0);
    a.is_active = true;
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);

    try {
        auto tx = st.pool->begin();
        if (auto typed = account_typed_code(manual, body.code)) {
            refuse_taken_account_code(tx, *typed, "");
            a.code = *typed;
        } else {
            a.code = codes::allocate_code(tx, codes::kAccountCodes);
        }
        queries::insert_account(tx, a);
        tx.commit();
    } catch (const db::Error& e) {
        // Two creations that computed the same code: the later one is told so.
        if (e.is_unique_violation()) throw AppError::conflict("Mã tài khoản đã tồn tại");
        throw;
    }
    // A new account has no voucher: its balance is its opening balance.
    return http::json_response(AccountAnswer{std::move(a)});
}

// PUT /api/accounts/:id
http::Response update_account(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<UpdateAccountRequest>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    // Only a caller who sees the figures may change the opening balance.
    if (!finance) body.opening_balance.reset();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    const std::int64_t now = auth::unix_now();

    // Lock, then read: the account key first (money documents take it before
    // their guard), then the row, which a voucher being written for the
    // account also waits on; the freeze and the cash check then see every
    // voucher there is.
    auto tx = st.pool->begin();
    accounts::lock_account(tx, id);
    auto stored = queries::find_account(tx, id, true);
    if (!stored) throw account_not_found();

    CashAccount next = *stored;
    if (body.name) next.name = *body.name;
    if (body.type) next.type = *body.type;
    if (body.bank_account) next.bank_account = *body.bank_account;
    if (body.opening_balance) next.opening_balance = *body.opening_balance;
    if (body.is_active) next.is_active = *body.is_active;
    next.updated_at = now;
    const double old_opening = stored->opening_balance.value_or(0.0);
    const double new_opening = next.opening_balance.value_or(0.0);

    if (std::fabs(new_opening - old_opening) > 0.001 && queries::count_vouchers(tx, id) > 0)
        throw AppError::conflict("Không thể đổi số dư đầu kỳ: tài khoản đã phát sinh phiếu thu/chi/chuyển quỹ/cọc");

    if (next.type == "cash" && stored->type != "cash" &&
        shop_settings::ShopSettings::read(tx).on(shop_settings::Flag::block_negative_cash)) {
        const double projected = accounts::fetch_account_balance(tx, id).balance - old_opening + new_opening;
        if (projected < accounts::kNegativeFloor)
            throw AppError::bad_request(fmt::format(
                "Không đổi sang tiền mặt được: tài khoản '{}' đang âm {} ₫ — quỹ tiền mặt không được âm. Nạp/chuyển "
                "tiền vào cho đủ trước khi đổi loại.",
                next.name, core::format_amount(projected)));
    }

    std::optional<std::string> notice;
    if (stored->is_active && !next.is_active)
        if (auto left = deactivation::check_account_balance_zero(tx, id))
            notice =
                fmt::format("Đã ngừng sử dụng. {} — số tiền vẫn giữ trong sổ quỹ; tài khoản chỉ ẩn khỏi ô chọn khi "
                            "lập phiếu, bật lại là dùng tiếp.",
                            *left);

    if (auto typed = account_typed_code(manual, body.code)) {
        refuse_taken_account_code(tx, *typed, id);
        next.code = *typed;
    }

    queries::update_account(tx, next);
    auto saved = queries::find_account(tx, id);
    if (!saved) throw core::Failure("update_account: the updated row is gone");
    tx.commit();
    if (!finance) hide_account_money(*saved);
    return http::json_response(UpdatedAccountAnswer{std::move(*saved), std::move(notice)});
}

// DELETE /api/accounts/:id. Only an account never used and holding no
// opening balance goes for good.
http::Response delete_account(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    try {
        auto tx = st.pool->begin();
        accounts::lock_account(tx, id);
        auto stored = queries::find_account(tx, id, true);
        if (!stored) throw account_not_found();
        if (queries::count_vouchers(tx, id) > 0) {
            auto answer = deactivate_with_vouchers(tx, id);
            tx.commit();
            return http::json_response(answer);
        }
        const double opening = stored->opening_balance.value_or(0.0);
        if (std::fabs(opening) >= 0.5)
            throw AppError::conflict(fmt::format("Không xoá được tài khoản '{}': còn số dư đầu kỳ {} ₫. Nếu khai báo "
                                                 "nhầm, hãy sửa số dư đầu kỳ về 0 rồi "
                                                 "xoá; nếu tiền có thật, chuyển hết sang tài khoản khác rồi xoá (muốn "
                                                 "tạm không dùng thì chuyển Ngừng sử "
                                                 "dụng).",
                                                 stored->name, core::format_amount(opening)));
        if (queries::delete_account(tx, id) == 0) throw account_not_found();
        tx.commit();
        return http::json_response(core::DeletedAnswer{true, "Đã xoá hẳn tài khoản"});
    } catch (const db::Error& e) {
        if (!e.is_foreign_key_violation()) throw;
    }
    // A table that names the account without being a voucher: keep the row.
    auto tx = st.pool->begin();
    accounts::lock_account(tx, id);
    if (!queries::find_account(tx, id, true)) throw account_not_found();
    auto answer = deactivate_with_vouchers(tx, id);
    tx.commit();
    return http::json_response(answer);
}

}  // namespace mervane::handlers::accounts_api
