// Internal transfers: money moved between the shop's own cash and bank
// accounts. No balance is stored anywhere, so a transfer only has to guard the
// balance that goes down, respect the period and daily locks, and keep its row
// consistent when two clerks work on it at once.
#include "money/internal_transfers/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/internal_transfers/dto.hpp"
#include "money/internal_transfers/internal_transfer_plan.hpp"
#include "money/internal_transfers/internal_transfer_reads.hpp"
#include "money/internal_transfers/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::internal_transfers_api {

using core::AppError;

namespace {

constexpr std::string_view kInternalTransferVoucher = "internal_transfer";

}  // namespace

// GET /api/internal-transfers
http::Response list_internal_transfers(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<InternalTransferListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    auto c = st.pool->acquire();
    return http::page_response(queries::list_transfers(c, q, paging));
}

// GET /api/internal-transfers/:id
http::Response get_internal_transfer(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto o = queries::find_transfer(c, id);
    if (!o) throw AppError::not_found(std::string(kInternalTransferGone));
    boost::json::object answer;
    answer["data"] = std::move(*o);
    return http::json_value_response(answer);
}

namespace {

boost::json::value internal_transfer_answer(const std::string& id, const std::string& number) {
    boost::json::object data;
    data["id"] = id;
    data["transfer_no"] = number;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

struct TransferWriter {
    std::string id;
    std::string user_id;
    bool confirmed = false;
};

// The new transfer, its paying account guarded; the number is drawn after
// the guard, so a refusal uses none.
std::string write_create_internal_transfer(write_kit::DocumentWrite& w, const CreateInternalTransferRequest& req,
                                           const InternalTransferPlan& plan, const TransferWriter& t,
                                           const shop_settings::ShopSettings& shop, std::int64_t now) {
    db::Tx& tx = w.tx();
    accounts::check_negative_balance(tx, plan.outflow.account_id, plan.outflow.amount, t.confirmed, shop);
    const std::string number = numbering::allocate_doc_number(tx, numbering::kInternalTransferNumbers,
                                                              numbering::numbering_month(plan.date, now));
    queries::insert_transfer(tx, req, {t.id, number, plan.date, t.user_id, now});
    w.commit();
    return number;
}

// The edit under its locks: the accounts and the row read again, every
// account's net decrease guarded, the version checked.
void write_update_internal_transfer(write_kit::DocumentWrite& w, const CreateInternalTransferRequest& req,
                                    const StoredInternalTransfer& stored, const TransferWriter& t,
                                    std::optional<std::int64_t> expected, const shop_settings::ShopSettings& shop) {
    db::Tx& tx = w.tx();
    const auto plan = plan_update_internal_transfer(req, stored, load_internal_transfer_edit_context(tx, t.id, req));
    accounts::check_negative_balances(tx, plan.changes, t.confirmed, shop);
    doc_edit::check_document_version(tx, doc_tables::kInternalTransfers, t.id, expected, kInternalTransferLabel);
    const std::int64_t now = auth::unix_now();
    queries::update_transfer(tx, t.id, req, plan.date, now);
    w.commit();
}

void write_delete_internal_transfer(write_kit::DocumentWrite& w, const StoredInternalTransfer& stored,
                                    const TransferWriter& t, const shop_settings::ShopSettings& shop) {
    db::Tx& tx = w.tx();
    const auto plan = plan_delete_internal_transfer(stored, read_stored_internal_transfer(tx, t.id, true));
    accounts::check_negative_balance(tx, plan.outflow.account_id, plan.outflow.amount, t.confirmed, shop);
    if (queries::delete_transfer(tx, t.id) == 0) throw AppError::not_found(std::string(kInternalTransferGone));
    w.commit();
}

// The stored transfer, read before the locks: its accounts are the keys.
StoredInternalTransfer stored_internal_transfer(db::Pool& pool, const std::string& id) {
    auto c = pool.acquire();
    auto stored = read_stored_internal_transfer(c, id, false);
    if (!stored) throw AppError::not_found(std::string(kInternalTransferGone));
    return *stored;
}

}  // namespace

// POST /api/internal-transfers
http::Response create_internal_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto b = read_internal_transfer_body(http::json_value_body(req));
    check_internal_transfer_amounts(b.req);
    db::Pool& pool = *st.pool;
    const std::int64_t now = auth::unix_now();
    const auto plan = plan_create_internal_transfer(
        b.req,
        [&] {
            auto c = pool.acquire();
            return read_transfer_accounts(c, b.req);
        }(),
        now);
    period_lock::check_period_lock(pool, plan.date);
    const TransferWriter t{core::new_ulid(), user.id(), b.confirmed};
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, t.id, plan.date);
    // Both accounts' keys, whatever the guard then reads: only the paying
    // account goes down, but both balances move.
    write_kit::DocLocks locks;
    locks.accounts = {b.req.from_account_id, b.req.to_account_id};
    auto w = write_kit::begin_document_write(
        pool, locks, {plan.date}, {user.id(), std::string(kInternalTransferVoucher), t.id, {plan.date}, &shop});
    const auto number = write_create_internal_transfer(w, b.req, plan, t, shop, now);
    return http::json_value_response(internal_transfer_answer(t.id, number));
}

// PUT /api/internal-transfers/:id
http::Response update_internal_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const TransferWriter t{std::string(req.param("id")), user.id(), false};
    const auto body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    const auto b = read_internal_transfer_body(body);
    check_internal_transfer_amounts(b.req);
    db::Pool& pool = *st.pool;
    const auto stored = stored_internal_transfer(pool, t.id);
    const std::int64_t new_date = b.req.transfer_date.value_or(stored.date);
    period_lock::check_period_lock(pool, stored.date);
    period_lock::check_period_lock(pool, new_date);
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, t.id, stored.date);
    if (new_date != stored.date)
        daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, t.id, new_date);
    // Account keys first, the row after: the order of every money document.
    // The accounts the body names are read under them.
    write_kit::DocLocks locks;
    locks.accounts = {stored.from, stored.to, b.req.from_account_id, b.req.to_account_id};
    auto w = write_kit::begin_document_write(
        pool, locks, {stored.date, new_date},
        {user.id(), std::string(kInternalTransferVoucher), t.id, {stored.date, new_date}, &shop});
    write_update_internal_transfer(w, b.req, stored, {t.id, t.user_id, b.confirmed}, expected, shop);
    return http::json_value_response(internal_transfer_answer(t.id, stored.number));
}

// DELETE /api/internal-transfers/:id
http::Response delete_internal_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<core::ConfirmQuery>(req);
    const TransferWriter t{std::string(req.param("id")), user.id(), q.confirm_negative_balance.value_or(false)};
    db::Pool& pool = *st.pool;
    const auto stored = stored_internal_transfer(pool, t.id);
    period_lock::check_period_lock(pool, stored.date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, t.id, stored.date);
    write_kit::DocLocks locks;
    locks.accounts = {stored.from, stored.to};
    auto w = write_kit::begin_document_write(
        pool, locks, {stored.date}, {user.id(), std::string(kInternalTransferVoucher), t.id, {stored.date}, &shop});
    write_delete_internal_transfer(w, stored, t, shop);
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu chuyển tiền nội bộ";
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::internal_transfers_api
