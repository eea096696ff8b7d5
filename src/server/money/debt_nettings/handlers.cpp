// Debt nettings: a customer's receivable cancelled against a supplier's
// payable with no money moving, spent on both partners' open orders; and the
// one-sided adjustments stored in the same table. The ceiling of a netting is
// decided under both partners' money keys, so two nettings of one partner
// saved at once can never net more than it owes.
#include "money/debt_nettings/handlers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "engines/debt/debt_reads.hpp"
#include "money/debt_nettings/debt_adjustment.hpp"
#include "money/debt_nettings/dto.hpp"
#include "money/debt_nettings/netting_allocation.hpp"
#include "money/debt_nettings/netting_plan.hpp"
#include "money/debt_nettings/netting_reads.hpp"
#include "money/debt_nettings/netting_rules.hpp"
#include "money/debt_nettings/queries.hpp"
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

namespace mervane::handlers::debt_nettings_api {

using core::AppError;

namespace {

constexpr std::string_view kNettingGone = "Không tìm thấy phiếu đối trừ";
constexpr std::string_view kNettingLabel = "Phiếu đối trừ";

// Decoding covers the shape of the body only; the amounts and partner ids are judged afterwards by
// check_netting_entries.
CreateDebtNettingRequest read_netting_body(const boost::json::value& body) {
    return http::decode_body_value<CreateDebtNettingRequest>(body, "Dữ liệu phiếu đối trừ không hợp lệ: ");
}

void check_netting_entries(const CreateDebtNettingRequest& req) {
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // amounts.
    if (!(req.receivable_amount > 0) || !(req.payable_amount > 0))
        throw AppError::bad_request("Số phải thu và phải trả phải lớn hơn 0");
    // Trimming serves the test alone: an id of blanks is refused, while an accepted id is used
    // exactly as sent.
    if (core::trim_unicode_space(req.customer_id).empty() || core::trim_unicode_space(req.supplier_id).empty())
        throw AppError::bad_request("Phải chọn cả khách hàng (bên phải thu) và nhà cung cấp (bên phải trả)");
}

// Anything but the exact string "adjustment" gives false: a body that is no object, a missing
// kind, a kind that is not a string, or another word. Such a body goes on to the netting path,
// where decoding decides about it.
bool body_asks_adjustment(const boost::json::value& body) {
    const auto* o = body.if_object();
    if (!o) return false;
    const auto* k = o->if_contains("kind");
    return k && k->is_string() && k->get_string() == "adjustment";
}

using queries::StoredNetting;

// Reads outside any transaction, to learn which partners and dates the locks must cover. The
// result may be outdated by the time the keys are held, hence recheck_netting_partners. The
// connection goes back when the function returns.
StoredNetting read_stored_netting(db::Pool& pool, const std::string& id) {
    auto c = pool.acquire();
    auto stored = queries::read_stored_netting(c, id);
    if (!stored) throw AppError::not_found(std::string(kNettingGone));
    return *stored;
}

// Drops the empty entries and keeps the rest in order, repeats included. A row without a customer
// edited to name C2 gives just C2; one that already names C2 gives it twice.
std::vector<std::string> present_ids(std::initializer_list<std::optional<std::string>> ids) {
    std::vector<std::string> out;
    for (const auto& i : ids)
        if (i) out.push_back(*i);
    return out;
}

// Under the row lock: the partners the row names now must be among those
// whose keys are held, or their orders could be given back unserialised.
void recheck_netting_partners(db::Tx& tx, const std::string& id, const StoredNetting& before) {
    // This runs after the row has been locked, so the names read here cannot change again before
    // the commit.
    const auto now = queries::read_netting_now(tx, id);
    if (now.customer_id != before.customer_id || now.supplier_id != before.supplier_id)
        throw AppError::conflict("Phiếu " + now.number + " đã được người khác sửa — tải lại phiếu rồi sửa lại.");
}

}  // namespace

// POST /api/debt-nettings
http::Response create_debt_netting(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto body = http::json_value_body(req);
    db::Pool& pool = *st.pool;
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    // Tested before the netting body is decoded, because an adjustment has its own body reader and
    // does not name both partners.
    if (body_asks_adjustment(body))
        return http::json_value_response(save_debt_adjustment(std::nullopt, pool, shop, user.id(), body));
    const auto r = read_netting_body(body);
    check_netting_entries(r);
    const std::int64_t now = auth::unix_now();
    // One clock reading serves the date, the number's month and the timestamps, so they cannot
    // disagree around midnight.
    const std::int64_t date = r.netting_date.value_or(now);
    period_lock::check_period_lock(pool, date);
    {
        // Early refusal on committed figures; the decision is made again
        // under the partners' keys.
        auto c = pool.acquire();
        // The plan is thrown away; what counts is that an impossible netting throws here, before
        // an id is made or any key is waited for. The block ends right after, which returns the
        // connection before the write asks for one.
        plan_debt_netting(r, read_netting_debts(c, r));
    }
    const std::string id = core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user.id(), "netting", id, date);

    auto w = write_kit::begin_document_write(pool, netting_locks({r.customer_id}, {r.supplier_id}), {date},
                                             {user.id(), "netting", id, {date}, &shop});
    db::Tx& tx = w.tx();
    // This plan is the one that gets stored. Its figures are loaded through the transaction once
    // the partners' keys are held, so another netting of the same partners has either committed
    // before or waits.
    const auto plan = plan_debt_netting(r, load_netting_context(tx, r));
    const double netted = plan.netted;
    // Taken after the plan has been accepted, so a refused netting never reaches the number
    // series.
    const std::string number =
        numbering::allocate_doc_number(tx, numbering::kDebtNettingNumbers, numbering::numbering_month(date, now));
    // The netting row goes in first, then the pieces that carry its id; both belong to the one
    // commit.
    queries::insert_netting(tx, r, {id, number, date, netted, user.id(), now});
    write_netting_pieces(tx, id, plan.pieces, now);
    w.commit();
    boost::json::object data;
    data["id"] = id;
    data["netting_no"] = number;
    data["netted_amount"] = netted;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// PUT /api/debt-nettings/:id
http::Response update_debt_netting(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    db::Pool& pool = *st.pool;
    // An unknown id ends here with not found, before any lock is looked at.
    const StoredNetting stored = read_stored_netting(pool, id);
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    // The stored date is checked as well as the new one further down: a netting may neither be
    // moved out of a locked period nor into one.
    period_lock::check_period_lock(pool, stored.date);
    daily_lock::check_daily_lock(pool, shop, user.id(), "netting", id, stored.date);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    const bool stored_adjustment = is_adjustment_number(stored.number);
    // A body without a kind is accepted and the stored number decides. If a kind is sent, it has
    // to agree: "adjustment" on a netting is refused, and so is any other kind on an adjustment.
    if (const auto* o = body.if_object(); o && o->contains("kind") && body_asks_adjustment(body) != stored_adjustment)
        throw AppError::bad_request(
            "Không đổi được loại phiếu (đối trừ ↔ điều chỉnh công nợ) — hãy xoá phiếu rồi lập phiếu mới.");
    // Adjustments leave here, before the netting body is read. The expected version and stored
    // date travel along, since the save repeats neither of those reads.
    if (stored_adjustment)
        return http::json_value_response(
            save_debt_adjustment(AdjustmentEditTarget{id, expected, stored.date}, pool, shop, user.id(), body));

    const auto r = read_netting_body(body);
    check_netting_entries(r);
    const std::int64_t now = auth::unix_now();
    // Unlike a create, an edit without a date stays on its stored day and does not jump to today.
    const std::int64_t date = r.netting_date.value_or(stored.date);
    period_lock::check_period_lock(pool, date);
    daily_lock::check_daily_lock(pool, shop, user.id(), "netting", id, date);

    // Old and new partners alike: the old ones get their orders back.
    auto w =
        write_kit::begin_document_write(pool,
                                        netting_locks(present_ids({stored.customer_id, r.customer_id}),
                                                      present_ids({stored.supplier_id, r.supplier_id})),
                                        {stored.date, date}, {user.id(), "netting", id, {stored.date, date}, &shop});
    db::Tx& tx = w.tx();
    // The version check comes first, then the partner check, and both must pass before old
    // allocations are touched. Once the undo has begun, the orders of the old partners are being
    // changed under keys that have to be the right ones.
    doc_edit::check_document_version(tx, doc_tables::kDebtNettings, id, expected, kNettingLabel);
    recheck_netting_partners(tx, id, stored);
    // Read before the row is rewritten, since the update needs the old version to go above it and
    // the answer needs the unchanged number.
    const auto version = queries::read_netting_version(tx, id);
    // Undo, clear, then plan: the order matters. Take a customer who owed 500 before this netting
    // took 300, leaving 200. Raising it to 400 would be measured against 200 if the old effect
    // were still in place; with it removed, the ceiling is 500 again and the freed orders can be
    // planned anew.
    undo_netting_allocations(tx, id, now);
    // The ceiling is measured without this document's own effect.
    queries::clear_netted_amount(tx, id);
    const auto plan = plan_debt_netting(r, load_netting_context(tx, r));
    const double netted = plan.netted;
    // The version has to grow with each save, or an editor holding the old one would pass the
    // check. With a stored version of 1000 and a clock at 1000 this writes 1001.
    queries::update_netting(tx, id, r, date, netted, std::max(now, version.version + 1));
    write_netting_pieces(tx, id, plan.pieces, now);
    w.commit();
    boost::json::object data;
    data["id"] = id;
    data["netting_no"] = version.number;
    data["netted_amount"] = netted;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// DELETE /api/debt-nettings/:id
http::Response delete_debt_netting(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    db::Pool& pool = *st.pool;
    // The row is needed before the transaction, as its partners decide which money keys to take
    // and its date which locks apply.
    const StoredNetting stored = read_stored_netting(pool, id);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    period_lock::check_period_lock(pool, stored.date);
    daily_lock::check_daily_lock(pool, shop, user.id(), "netting", id, stored.date);
    const std::int64_t now = auth::unix_now();

    auto w = write_kit::begin_document_write(
        pool, netting_locks(present_ids({stored.customer_id}), present_ids({stored.supplier_id})), {stored.date},
        {user.id(), "netting", id, {stored.date}, &shop});
    db::Tx& tx = w.tx();
    // A delete carries no expected version, so the row is simply locked. The partners are still
    // compared, because their orders are about to change.
    doc_edit::lock_document_row(tx, doc_tables::kDebtNettings, id, kNettingLabel);
    recheck_netting_partners(tx, id, stored);
    // Has to run before the row goes, while the allocations still tell which orders get how much
    // back. For an adjustment it finds nothing to undo, since saving one writes no allocations.
    undo_netting_allocations(tx, id, now);
    queries::delete_netting(tx, id);
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu đối trừ";
    return http::json_value_response(answer);
}

// GET /api/debt-nettings
http::Response list_debt_nettings(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<DebtNettingListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    // The connection is taken once the query and paging have been read, so a malformed request
    // does not occupy one.
    auto c = st.pool->acquire();
    return http::page_response(queries::list_nettings(c, q, paging));
}

// GET /api/debt-nettings/:id
http::Response get_debt_netting(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The version comes from the same statement as the row, so an edit saved
    // in between can never lend this row a newer version.
    auto c = st.pool->acquire();
    // An empty result means no such row and becomes the same not-found message that update and
    // delete give.
    auto o = queries::find_netting(c, id);
    if (!o) throw AppError::not_found(std::string(kNettingGone));
    boost::json::object answer;
    answer["data"] = std::move(*o);
    return http::json_value_response(answer);
}

// GET /api/debt-nettings/balances
http::Response debt_netting_balances(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<DebtBalanceQuery>(req);
    auto c = st.pool->acquire();
    // A partner that is absent or sent as an empty string counts as 0 and is not looked up, so a
    // form with one side chosen still gets an answer.
    const double receivable =
        q.customer_id && !q.customer_id->empty() ? available_debt(debt::current_customer_debt(c, *q.customer_id)) : 0;
    const double payable =
        q.supplier_id && !q.supplier_id->empty() ? available_debt(debt::current_supplier_debt(c, *q.supplier_id)) : 0;
    boost::json::object data;
    data["receivable"] = receivable;
    data["payable"] = payable;
    // A netting cancels the same amount on both sides, so the smaller one limits it: 500
    // receivable against 300 payable gives 300, and a side not yet chosen gives 0. These are
    // figures of the moment, read without the partners' keys; saving decides again.
    data["max_netting"] = std::min(receivable, payable);
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::debt_nettings_api
