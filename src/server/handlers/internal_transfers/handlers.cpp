// Internal transfers: money moved between the shop's own cash and bank
// accounts. No balance is stored anywhere, so a transfer only has to guard the
// balance that goes down, respect the period and daily locks, and keep its row
// consistent when two clerks work on it at once.
#include "handlers/internal_transfers/handlers.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/json_codec.hpp"
#include "core/list_query.hpp"
#include "core/page.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/doc_list_query.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "doc_tables/doc_tables.hpp"
#include "documents/document_write.hpp"
#include "handlers/internal_transfers/dto.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"

namespace mervane::handlers::internal_transfers_api {

using core::AppError;

namespace {

// Used by the detail, update and delete handlers alike, so a transfer that is missing at the first
// lookup gets the same message from each of them.
constexpr std::string_view kInternalTransferGone = "Không tìm thấy phiếu chuyển tiền nội bộ";
constexpr std::string_view kInternalTransferLabel = "Phiếu chuyển tiền nội bộ";
// Create, update and delete all hand this one kind to both the daily lock check and
// begin_document_write, so the two look at the same sort of document.
constexpr std::string_view kInternalTransferVoucher = "internal_transfer";
constexpr std::string_view kInternalTransferMoved =
    "Phiếu chuyển tiền nội bộ vừa được người khác sửa — tải lại phiếu rồi thao tác lại.";

// Maps the sort names a request may use to qualified SQL columns. The "it." prefix has to match
// the alias in kInternalTransferSelect.
constexpr std::pair<std::string_view, std::string_view> kInternalTransferSortColumns[] = {
    {"transfer_no", "it.transfer_no"},
    {"transfer_date", "it.transfer_date"},
    {"amount", "it.amount"},
};

// Eleven columns by position, then the version: one statement, so a detail
// never pairs a row with the version of a later edit.
constexpr std::string_view kInternalTransferSelect =
    "SELECT it.id, it.transfer_no, it.transfer_date, it.from_account_id, it.to_account_id, it.amount,"
    " it.description, it.created_by, it.created_at, fa.name, ta.name, COALESCE(it.updated_at, it.created_at)"
    " FROM internal_transfers it LEFT JOIN accounts fa ON it.from_account_id = fa.id"
    " LEFT JOIN accounts ta ON it.to_account_id = ta.id";

// Reads by position, so it depends on the column order of kInternalTransferSelect: a column
// inserted there shifts every index after it. Column 11, the version, is left for
// get_internal_transfer to add.
boost::json::object internal_transfer_json(const db::Row& r) {
    boost::json::object o;
    o["id"] = r.get<std::string>(0);
    o["transfer_no"] = r.get<std::string>(1);
    o["transfer_date"] = r.get<std::int64_t>(2);
    o["from_account_id"] = r.get<std::string>(3);
    o["to_account_id"] = r.get<std::string>(4);
    // A double column can hold NaN or infinity, which JSON has no number for, so such an amount is
    // sent as null.
    const double amount = r.get<double>(5);
    if (std::isfinite(amount)) o["amount"] = amount;
    else o["amount"] = nullptr;
    // A NULL column becomes a JSON null instead of a missing key, so list rows and details keep
    // the same set of keys. The account names are null when the LEFT JOIN finds no account.
    auto opt = [&](int i) -> boost::json::value {
        auto v = r.get<std::optional<std::string>>(i);
        if (v) return boost::json::value(*v);
        return nullptr;
    };
    o["description"] = opt(6);
    o["created_by"] = opt(7);
    o["created_at"] = r.get<std::int64_t>(8);
    o["from_account_name"] = opt(9);
    o["to_account_name"] = opt(10);
    return o;
}

// Keeps the confirmation flag beside the decoded request because it steers the balance guard and
// is not stored with the transfer.
struct InternalTransferBody {
    CreateInternalTransferRequest req;
    bool confirmed = false;
};

// Create and update both read their body here. The flag is picked out of the generic value
// separately from the strict decode of the request.
InternalTransferBody read_internal_transfer_body(const boost::json::value& body) {
    InternalTransferBody b;
    b.req = http::decode_body_value<CreateInternalTransferRequest>(body, "Dữ liệu phiếu chuyển tiền không hợp lệ: ");
    // Only a JSON true confirms. A missing flag, the text "true" or the number 1 all leave it
    // false without an error, so the balance guard stays unconfirmed.
    if (const auto* o = body.if_object())
        if (const auto* c = o->if_contains("confirm_negative_balance")) b.confirmed = c->is_bool() && c->get_bool();
    return b;
}

// Needs no database, so both writers run it before their first query.
void check_internal_transfer_amounts(const CreateInternalTransferRequest& req) {
    // The finite test is needed beside the comparison: NaN <= 0 is false and infinity is above 0,
    // so both would pass the second half alone.
    if (!std::isfinite(req.amount) || req.amount <= 0)
        throw AppError::bad_request("Số tiền chuyển phải lớn hơn 0");
    // A transfer from an account to itself would move nothing: the same balance would go down and
    // up by one amount.
    if (req.from_account_id == req.to_account_id)
        throw AppError::bad_request("Tài khoản chuyển đi và tài khoản nhận phải khác nhau");
}

// A missing account and an inactive one give the same 404. The caller supplies the message so that
// it can name the side that failed.
void require_active_transfer_account(db::Pool& pool, const std::string& id, std::string_view message) {
    // COUNT returns one row even when nothing matches, so query_one has a row to read and zero
    // means refused. The connection is a temporary and is given up at the end of this statement.
    const auto n = pool.acquire()
                       .query_one("SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE", id)
                       .get<std::int64_t>(0);
    if (n == 0) throw AppError::not_found(std::string(message));
}

// The paying account is checked first, so when both are unusable the message speaks of that one.
void require_active_transfer_accounts(db::Pool& pool, const CreateInternalTransferRequest& req) {
    require_active_transfer_account(pool, req.from_account_id,
                                    "Tài khoản chuyển đi không tồn tại hoặc đã ngừng sử dụng");
    require_active_transfer_account(pool, req.to_account_id, "Tài khoản nhận không tồn tại hoặc đã ngừng sử dụng");
}

// The part of a stored transfer that decides locks and balances. Update and delete take it before
// their transaction, then compare it with the locked row through same_money.
struct StoredInternalTransfer {
    std::int64_t date = 0;
    std::string number;
    std::string from;
    std::string to;
    double amount = 0;

    // The number and the description are left out: neither moves money, so a change in the
    // description alone does not count as a different transfer here. The version check in the
    // update handler covers such edits.
    bool same_money(const StoredInternalTransfer& o) const {
        // Exact: any edit in between is a different document to guard.
        return date == o.date && from == o.from && to == o.to && amount == o.amount;
    }
};

// Serves both reads of a write: a plain one before the transaction, and one with FOR UPDATE inside
// it. The row lock lasts until the transaction ends, so asking for it makes sense only on a
// transaction.
std::optional<StoredInternalTransfer> read_stored_internal_transfer(db::Session& s, const std::string& id,
                                                                    bool for_update) {
    auto row = s.query_opt(std::string("SELECT transfer_date, transfer_no, from_account_id, to_account_id, amount"
                                       " FROM internal_transfers WHERE id = $1") +
                               (for_update ? " FOR UPDATE" : ""),
                           id);
    // An empty result is returned, not thrown, because each caller words the missing row in its
    // own way.
    if (!row) return std::nullopt;
    return StoredInternalTransfer{row->get<std::int64_t>(0), row->get<std::string>(1), row->get<std::string>(2),
                                  row->get<std::string>(3), row->get<double>(4)};
}

// Under the account locks: the row as it is now. The guard decided on what
// was read before the transaction, so a row another clerk changed since then
// is refused rather than guarded with stale figures.
void recheck_internal_transfer(db::Tx& tx, const std::string& id, const StoredInternalTransfer& before,
                               std::string_view gone_message) {
    // Locks the row while reading it, so the figures compared below cannot be changed by another
    // transaction before this one ends.
    auto now_row = read_stored_internal_transfer(tx, id, true);
    if (!now_row) throw AppError::not_found(std::string(gone_message));
    // If the first read saw 100 and another clerk has since saved 120, the guard would undo the
    // wrong amount, so the request ends in a conflict and the clerk must reload.
    if (!now_row->same_money(before)) throw AppError::conflict(std::string(kInternalTransferMoved));
}

}  // namespace

// GET /api/internal-transfers
http::Response list_internal_transfers(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<InternalTransferListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);

    // The joins and aliases must match those in kInternalTransferSelect, because the conditions
    // added below name it, fa and ta for the count as well as for the page.
    db::DocListQuery list(" FROM internal_transfers it LEFT JOIN accounts fa ON it.from_account_id = fa.id"
                          " LEFT JOIN accounts ta ON it.to_account_id = ta.id");
    // One value fills both places, so the filter finds transfers that leave the account as well as
    // those that reach it.
    if (q.account_id) list.where("(it.from_account_id = ${0} OR it.to_account_id = ${0})", *q.account_id);
    // Both date bounds are inclusive, and either can be given without the other.
    if (q.from_date) list.where("it.transfer_date >= ${}", *q.from_date);
    if (q.to_date) list.where("it.transfer_date <= ${}", *q.to_date);
    if (q.search) {
        // A search of nothing but spaces adds no condition, so it lists everything instead of
        // looking for blanks. Otherwise the text may appear anywhere in the number, either account
        // name or the description, with accents and letter case ignored.
        const std::string text(core::trim_unicode_space(*q.search));
        if (!text.empty())
            list.where("(unaccent(it.transfer_no) ILIKE unaccent(${0}) OR unaccent(COALESCE(fa.name,'')) ILIKE"
                       " unaccent(${0}) OR unaccent(COALESCE(ta.name,'')) ILIKE unaccent(${0})"
                       " OR unaccent(COALESCE(it.description,'')) ILIKE unaccent(${0}))",
                       "%" + text + "%");
    }
    auto c = st.pool->acquire();
    const auto total = list.count(c);
    // Without a requested sort the newest date comes first, and the transfer number settles the
    // order within one date.
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kInternalTransferSortColumns,
                                                   "ORDER BY it.transfer_date DESC, it.transfer_no DESC");
    std::vector<boost::json::value> data;
    for (const auto& r : list.page(c, kInternalTransferSelect, order, paging.limit, paging.offset))
        data.push_back(internal_transfer_json(r));
    return http::page_response(core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total});
}

// GET /api/internal-transfers/:id
http::Response get_internal_transfer(const app::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto row = st.pool->acquire().query_opt(std::string(kInternalTransferSelect) + " WHERE it.id = $1", id);
    if (!row) throw AppError::not_found(std::string(kInternalTransferGone));
    auto o = internal_transfer_json(*row);
    // The version a client sends back when it edits. A transfer that was never edited answers with
    // its creation time, since the query falls back to created_at.
    o["updated_at"] = row->get<std::int64_t>(11);
    boost::json::object answer;
    answer["data"] = std::move(o);
    return http::json_value_response(answer);
}

// POST /api/internal-transfers
http::Response create_internal_transfer(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto body = http::json_value_body(req);
    const auto b = read_internal_transfer_body(body);
    check_internal_transfer_amounts(b.req);
    db::Pool& pool = *st.pool;
    require_active_transfer_accounts(pool, b.req);
    // One clock reading serves the default date, the numbering month and created_at, so a save
    // that crosses midnight does not mix two moments.
    const std::int64_t now = auth::unix_now();
    // A request without a date is dated now. An update without one keeps the stored date instead.
    const std::int64_t date = b.req.transfer_date.value_or(now);
    period_lock::check_period_lock(pool, date);
    // The id is made before anything is stored because the daily lock check and the document write
    // both take it.
    const std::string id = core::new_ulid();
    // The shop's settings, read once for the whole save.
    const auto shop = app_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, id, date);

    // Both accounts' keys, whatever the guard then reads: only the paying
    // account goes down, but both balances move.
    documents::DocLocks locks;
    locks.accounts = {b.req.from_account_id, b.req.to_account_id};
    auto w = documents::begin_document_write(pool, locks, {date}, {user.id(), std::string(kInternalTransferVoucher), id, {date}, &shop});
    db::Tx& tx = w.tx();
    // Runs on the transaction that holds the account locks, so the balance it judges is the one
    // this insert will lower. The amount is passed as a positive sum going out.
    accounts::check_negative_balance(tx, b.req.from_account_id, b.req.amount, b.confirmed, shop);
    // The number is drawn after the guard, so a refusal uses none.
    const std::string number = doc_numbers::allocate_doc_number(
        tx, doc_numbers::kInternalTransferNumbers, doc_numbers::numbering_month(date, now));
    // The insert shares the transaction with the number drawn above, so number and row are
    // committed together.
    tx.exec("INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount,"
            " description, created_by, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)",
            id, number, date, b.req.from_account_id, b.req.to_account_id, b.req.amount, b.req.description, user.id(),
            now);
    w.commit();
    boost::json::object data;
    data["id"] = id;
    data["transfer_no"] = number;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// PUT /api/internal-transfers/:id
http::Response update_internal_transfer(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    // The version stamp is read from the generic body, as the confirmation flag is, because it
    // sits beside the transfer's own fields. It is compared only once the row is locked.
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    const auto b = read_internal_transfer_body(body);
    check_internal_transfer_amounts(b.req);
    db::Pool& pool = *st.pool;
    std::optional<StoredInternalTransfer> stored;
    {
        // The inner scope gives this connection back before the lock checks below, which go to the
        // pool themselves. Holding it would make one request occupy two connections at once.
        auto c = pool.acquire();
        stored = read_stored_internal_transfer(c, id, false);
    }
    if (!stored) throw AppError::not_found(std::string(kInternalTransferGone));
    const std::int64_t new_date = b.req.transfer_date.value_or(stored->date);
    // Both dates are checked because an edit takes money out of the old date and puts it into the
    // new one. Moving a transfer out of a locked period changes that period just as moving one
    // into it does.
    period_lock::check_period_lock(pool, stored->date);
    period_lock::check_period_lock(pool, new_date);
    // The shop's settings, read once for the whole save.
    const auto shop = app_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, id, stored->date);
    // With an unchanged date the check above has already answered, so it is not repeated.
    if (new_date != stored->date)
        daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, id, new_date);
    // Applies to the accounts in the request even when they are unchanged, so a transfer can't be
    // saved again on an account that has since been deactivated.
    require_active_transfer_accounts(pool, b.req);

    // Account keys first, the row after: the order of every money document.
    documents::DocLocks locks;
    // Old and new accounts together, since an edit can move all four balances. Changing A to B
    // into A to C lists A, B, A, C, with the repeat left in.
    locks.accounts = {stored->from, stored->to, b.req.from_account_id, b.req.to_account_id};
    auto w = documents::begin_document_write(pool, locks, {stored->date, new_date},
                                             {user.id(), std::string(kInternalTransferVoucher), id, {stored->date, new_date}, &shop});
    db::Tx& tx = w.tx();
    recheck_internal_transfer(
        tx, id, *stored, std::string(kInternalTransferLabel) + " không còn (có thể vừa bị người khác xoá) — tải lại danh sách.");
    // Each entry is a signed change: the first two undo the stored transfer and the last two apply
    // the new one. Raising A to B from 100 to 150 gives A +100 and -150, a net -50, and B -100 and
    // +150, a net +50. Guarding the new amount alone would demand 150 from A although only 50 more
    // leaves it.
    accounts::check_negative_balances(tx,
                                               {{stored->from, stored->amount},
                                                {stored->to, -stored->amount},
                                                {b.req.from_account_id, -b.req.amount},
                                                {b.req.to_account_id, b.req.amount}},
                                               b.confirmed, shop);
    // Comes after the recheck has locked the row, so the version cannot change between this test
    // and the update. It also catches edits that same_money ignores, such as a new description.
    doc_edit::check_document_version(tx, doc_tables::kInternalTransfers, id, expected, kInternalTransferLabel);
    const std::int64_t now = auth::unix_now();
    // The version must rise with every save, even when two fall on one clock value or the clock
    // steps back. With a stored stamp of 1000 and a clock also at 1000, the new stamp is 1001;
    // with the clock at 1005 it is 1005.
    tx.exec("UPDATE internal_transfers SET transfer_date = $1, from_account_id = $2, to_account_id = $3, amount = $4,"
            " description = $5, updated_at = GREATEST($7, COALESCE(updated_at, created_at) + 1) WHERE id = $6",
            new_date, b.req.from_account_id, b.req.to_account_id, b.req.amount, b.req.description, id, now);
    w.commit();
    boost::json::object data;
    data["id"] = id;
    // The number is kept from the first save, even when the new date falls in another month.
    data["transfer_no"] = stored->number;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// DELETE /api/internal-transfers/:id
http::Response delete_internal_transfer(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The confirmation comes from the query string here, not from a JSON body as in create and
    // update.
    const auto q = http::query_params<core::ConfirmQuery>(req);
    db::Pool& pool = *st.pool;
    std::optional<StoredInternalTransfer> stored;
    {
        // As in the update, the connection is released before the checks that need their own.
        auto c = pool.acquire();
        stored = read_stored_internal_transfer(c, id, false);
    }
    if (!stored) throw AppError::not_found(std::string(kInternalTransferGone));
    period_lock::check_period_lock(pool, stored->date);
    // The shop's settings, read once for the whole delete.
    const auto shop = app_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), kInternalTransferVoucher, id, stored->date);

    documents::DocLocks locks;
    // Both balances move when the transfer goes, so both keys are locked although only the
    // receiving one is guarded.
    locks.accounts = {stored->from, stored->to};
    auto w = documents::begin_document_write(pool, locks, {stored->date},
                                             {user.id(), std::string(kInternalTransferVoucher), id, {stored->date}, &shop});
    db::Tx& tx = w.tx();
    // The guard below takes its account and amount from the first read, so that read has to be
    // confirmed against the locked row first.
    recheck_internal_transfer(tx, id, *stored, kInternalTransferGone);
    // Only the receiving account goes down when the transfer disappears.
    accounts::check_negative_balance(tx, stored->to, stored->amount, q.confirm_negative_balance.value_or(false), shop);
    // The affected row count is tested so that success is reported only when a row was really
    // removed.
    if (tx.exec("DELETE FROM internal_transfers WHERE id = $1", id) == 0)
        throw AppError::not_found(std::string(kInternalTransferGone));
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu chuyển tiền nội bộ";
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::internal_transfers_api
