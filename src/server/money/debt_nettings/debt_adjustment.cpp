/*
 * Saves one-sided debt adjustments, new ones and edits alike, and builds the lock set that
 * nettings use too. A save first turns the body into a plan, passes the period and daily locks,
 * and gathers the partners whose money keys it needs; the document write is opened after that.
 * Inside the transaction an edit is compared again with the earlier read, because the keys were
 * chosen from it. The number of a new adjustment is taken in that same transaction, and an edit
 * keeps the number it has.
 */
#include "money/debt_nettings/debt_adjustment.hpp"
#include "money/debt_nettings/netting_plan.hpp"
#include "money/debt_nettings/netting_reads.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "engines/debt/credit_application.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::debt_nettings_api {

using core::AppError;

// Customers and suppliers stay in separate lists, so the caller must put each id on its own side.
// The lists are passed on as given, with repeated ids left in.
write_kit::DocLocks netting_locks(const std::vector<std::string>& customer_ids,
                                  const std::vector<std::string>& supplier_ids) {
    write_kit::DocLocks locks;
    locks.customers = customer_ids;
    locks.suppliers = supplier_ids;
    return locks;
}

namespace {

constexpr db::NamedStatement kDebtNettingsInsertAdjustment{
    "debt_nettings.insert_adjustment",
    "INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
    " receivable_amount, payable_amount, netted_amount, note, created_by, created_at)"
    " VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)"};
constexpr db::NamedStatement kDebtNettingsAdjustmentPartners{
    "debt_nettings.adjustment_partners",
    "SELECT netting_no, customer_id, supplier_id FROM debt_nettings WHERE id = $1"};
// The new version is at least one above the old one, even when the clock has not moved. With a
// stored updated_at of 1000, a save at 1000 writes 1001 and a save at 1005 writes 1005; a row
// never edited counts from created_at.
constexpr db::NamedStatement kDebtNettingsUpdateAdjustment{
    "debt_nettings.update_adjustment",
    "UPDATE debt_nettings SET netting_date = $2, entity_id = $3, customer_id = $4, supplier_id = $5,"
    " receivable_amount = $6, payable_amount = $7, netted_amount = $8, note = $9,"
    " updated_at = GREATEST($10, COALESCE(updated_at, created_at) + 1) WHERE id = $1"};

struct AdjustmentWriter {
    std::string id;
    std::string user_id;
    std::int64_t now = 0;
    // Stays empty for a new adjustment, where nothing compares it.
    NettingPartners stored;  // an edit's partners as read before the locks
};

// The new adjustment with its number, or the edit of the stored one once its
// version and partners are as read. Gives the number.
std::string write_debt_adjustment(write_kit::DocumentWrite& w, const DebtAdjustmentBody& b,
                                  const DebtAdjustmentPlan& plan, const std::optional<AdjustmentEditTarget>& target,
                                  const AdjustmentWriter& a) {
    db::Tx& tx = w.tx();
    // No row exists yet, so there is no version or partner to compare. The number is drawn from
    // the month of the planned date, in the transaction that inserts the row.
    if (!target) {
        const auto number = numbering::allocate_doc_number(tx, numbering::kDebtAdjustmentNumbers,
                                                           numbering::numbering_month(plan.date, a.now));
        tx.exec(kDebtNettingsInsertAdjustment, a.id, number, plan.date, b.entity_id, plan.customer_id, plan.supplier_id,
                plan.receivable, plan.payable, plan.netted, b.note, a.user_id, a.now);
        w.commit();
        return number;
    }
    // The version comes first, so an edit based on an outdated copy is refused before the row is
    // read or changed.
    doc_edit::check_document_version(tx, doc_tables::kDebtNettings, a.id, target->expected_updated_at,
                                     "Phiếu điều chỉnh công nợ");
    auto now_row = tx.query_one(kDebtNettingsAdjustmentPartners, a.id);
    const auto number = now_row.get<std::string>(0);
    // The money keys held were picked from a.stored. If the row names another partner by now, that
    // partner's key may not be held and the write must stop. A missing id equals only a missing
    // id, so a move from customer to supplier also counts as a change.
    if (NettingPartners{now_row.get<std::optional<std::string>>(1), now_row.get<std::optional<std::string>>(2)} !=
        a.stored)
        throw AppError::conflict("Phiếu " + number + " đã được người khác sửa — tải lại phiếu rồi sửa lại.");
    tx.exec(kDebtNettingsUpdateAdjustment, a.id, plan.date, b.entity_id, plan.customer_id, plan.supplier_id,
            plan.receivable, plan.payable, plan.netted, b.note, a.now);
    w.commit();
    return number;
}

}  // namespace

boost::json::object save_debt_adjustment(const std::optional<AdjustmentEditTarget>& target, db::Pool& pool,
                                         const shop_settings::ShopSettings& shop, const std::string& user_id,
                                         const boost::json::value& body) {
    const auto b = read_debt_adjustment_body(body);
    // The lambda gives the connection back as soon as the answer is known, so this request does
    // not sit on it while it asks the pool for others further down.
    const bool exists = [&] {
        auto c = pool.acquire();
        return debt_adjustment_partner_exists(c, b);
    }();
    AdjustmentWriter a{target ? target->id : std::string(), user_id, auth::unix_now(), {}};
    const auto plan =
        plan_debt_adjustment(b, exists, target ? std::optional(target->stored_date) : std::nullopt, a.now);
    // Just the new date is checked here; for an edit, update_debt_netting has already checked the
    // stored date before calling.
    period_lock::check_period_lock(pool, plan.date);
    // An edit already carries the row's id. A new one needs its id now, because the daily lock and
    // the write below both take it.
    if (!target) a.id = core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user_id, "netting", a.id, plan.date);
    // The partner the adjustment names and, on an edit, the ones the row
    // names now (read before the transaction, checked again under the row
    // lock): all of them get their money keys before the row.
    std::vector<std::string> customers, suppliers;
    (plan.customer ? customers : suppliers).push_back(b.entity_id);
    if (target) {
        auto c = pool.acquire();
        a.stored = read_netting_partners(c, a.id);
        if (a.stored.customer_id) customers.push_back(*a.stored.customer_id);
        if (a.stored.supplier_id) suppliers.push_back(*a.stored.supplier_id);
    }
    write_kit::DocDates dates{plan.date};
    // An edit touches two days, the one it leaves and the one it lands on, so both go to the
    // write. They may be the same day.
    if (target) dates.push_back(target->stored_date);
    auto w = write_kit::begin_document_write(pool, netting_locks(customers, suppliers), dates,
                                             {user_id, "netting", a.id, dates, &shop});
    const auto number = write_debt_adjustment(w, b, plan, target, a);
    boost::json::object data;
    data["id"] = a.id;
    data["netting_no"] = number;
    data["kind"] = "adjustment";
    // Direction and amount are echoed from the request, while the signed figures of the plan stay
    // in the table.
    data["direction"] = b.direction;
    data["amount"] = b.amount;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::debt_nettings_api
