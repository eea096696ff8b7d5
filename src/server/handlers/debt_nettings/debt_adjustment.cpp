/*
 * Creates or edits a debt adjustment, a debt_nettings row that raises or lowers what one customer
 * or one supplier owes or is owed. The JSON body is read by lenient helpers that turn a missing or
 * mistyped member into an empty value, and save_debt_adjustment refuses those values where they
 * matter. The partner, the period lock and the daily lock are checked before the document write
 * begins. The row is then written and committed under the money keys of the partners involved.
 */
#include "handlers/debt_nettings/debt_adjustment.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

#include "app_settings/shop_settings.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "debt/credit_application.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "doc_tables/doc_tables.hpp"
#include "period_lock/period_lock.hpp"

namespace mervane::handlers::debt_nettings_api {

using core::AppError;

namespace {

// A body that is no object, a missing key and a value that is not a string all give an empty
// string, so the caller needs one check for each member. Surrounding space is dropped: a note of
// blanks counts as empty.
std::string adjustment_text_member(const boost::json::object* o, std::string_view key) {
    if (!o) return {};
    const auto* v = o->if_contains(key);
    if (!v || !v->is_string()) return {};
    return std::string(core::trim_unicode_space(std::string_view(v->get_string())));
}

// The parser keeps 500 as an integer and 500.5 as a double, so each number type is tried. Anything
// else gives 0, which the caller refuses as an amount.
double adjustment_amount_member(const boost::json::object* o) {
    if (!o) return 0;
    const auto* v = o->if_contains("amount");
    if (!v) return 0;
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    return 0;
}

// A whole number that fits 64 bits; anything else counts as not given.
std::optional<std::int64_t> adjustment_date_member(const boost::json::object* o, std::string_view key) {
    if (!o) return std::nullopt;
    const auto* v = o->if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) {
        // A larger value would turn negative in the cast below and pass for a date long past.
        if (v->get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v->get_uint64());
    }
    // Doubles end here too, so 5.0 is not taken as a date though 5 is.
    return std::nullopt;
}


}  // namespace

// Names only the partners to lock; the other members of DocLocks keep their defaults.
documents::DocLocks netting_locks(const std::vector<std::string>& customer_ids,
                                  const std::vector<std::string>& supplier_ids) {
    documents::DocLocks locks;
    locks.customers = customer_ids;
    locks.suppliers = supplier_ids;
    return locks;
}

// Without a target a new row is inserted; with one, that row is updated and keeps its id and
// number. A refused input throws AppError before anything is written, and the messages go to the
// user in the order of the checks.
boost::json::object save_debt_adjustment(const std::optional<AdjustmentEditTarget>& target, db::Pool& pool,
                                         const app_settings::ShopSettings& shop,
                                         const std::string& user_id, const boost::json::value& body) {
    const auto* o = body.if_object();
    const std::string entity_type = adjustment_text_member(o, "entity_type");
    const std::string entity_id = adjustment_text_member(o, "entity_id");
    const std::string direction = adjustment_text_member(o, "direction");
    const double amount = adjustment_amount_member(o);
    const std::string note = adjustment_text_member(o, "note");
    if (entity_type != "customer" && entity_type != "supplier")
        throw AppError::bad_request("Chọn đối tượng điều chỉnh: khách hàng hoặc nhà cung cấp");
    if (entity_id.empty()) throw AppError::bad_request("Chọn khách hàng / nhà cung cấp cần điều chỉnh nợ");
    if (direction != "increase" && direction != "decrease") throw AppError::bad_request("Chọn tăng nợ hoặc giảm nợ");
    // NaN compares false with everything, so amount <= 0 alone would let it through; isfinite
    // stops it, and infinity too.
    if (!std::isfinite(amount) || amount <= 0) throw AppError::bad_request("Số tiền điều chỉnh phải lớn hơn 0");
    if (note.empty()) throw AppError::bad_request("Vui lòng nhập lý do điều chỉnh công nợ");
    const bool customer = entity_type == "customer";
    {
        // The acquired session is a temporary that ends with this statement, so it is not held
        // while the later checks use the pool.
        const auto n = pool.acquire()
                           .query_one(customer ? "SELECT COUNT(*) FROM customers WHERE id = $1"
                                               : "SELECT COUNT(*) FROM suppliers WHERE id = $1",
                                      entity_id)
                           .get<std::int64_t>(0);
        if (n == 0) throw AppError::not_found(customer ? "Không tìm thấy khách hàng" : "Không tìm thấy nhà cung cấp");
    }
    const std::int64_t now = auth::unix_now();
    std::int64_t date = now;
    // The first usable date wins: adjustment_date, then netting_date, then on an edit the stored
    // date, and for a new row the current time. An edit that sends no date therefore does not move
    // the document.
    if (auto d = adjustment_date_member(o, "adjustment_date")) date = *d;
    else if (auto d2 = adjustment_date_member(o, "netting_date")) date = *d2;
    else if (target) date = target->stored_date;
    period_lock::check_period_lock(pool, date);
    // The id is settled before the daily lock check because that check takes it, even for a row
    // not yet inserted.
    const std::string id = target ? target->id : core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user_id, "netting", id, date);

    // Exactly one of the two ids is set, and the amount stands on that side only, the other being
    // 0.
    const std::optional<std::string> customer_id = customer ? std::optional(entity_id) : std::nullopt;
    const std::optional<std::string> supplier_id = customer ? std::nullopt : std::optional(entity_id);
    const double receivable = customer ? amount : 0;
    const double payable = customer ? 0 : amount;
    // The sign carries the direction: lowering a debt by 200 stores 200, raising it by 200 stores
    // -200.
    const double netted = direction == "decrease" ? amount : -amount;

    // The partner the adjustment names and, on an edit, the ones the row
    // names now (read before the transaction, checked again under the row
    // lock): all of them get their money keys before the row.
    std::vector<std::string> customers, suppliers;
    if (customer) customers.push_back(entity_id);
    else suppliers.push_back(entity_id);
    // Declared outside the block because they are compared with the row again inside the
    // transaction.
    std::optional<std::string> stored_customer, stored_supplier;
    if (target) {
        if (auto stored = pool.acquire().query_opt("SELECT customer_id, supplier_id FROM debt_nettings WHERE id = $1", id)) {
            stored_customer = stored->get<std::optional<std::string>>(0);
            stored_supplier = stored->get<std::optional<std::string>>(1);
        }
        if (stored_customer) customers.push_back(*stored_customer);
        if (stored_supplier) suppliers.push_back(*stored_supplier);
    }
    // On an edit the write covers both the day the document leaves and the day it goes to.
    documents::DocDates dates{date};
    if (target) dates.push_back(target->stored_date);
    auto w = documents::begin_document_write(pool, netting_locks(customers, suppliers), dates, {user_id, "netting", id, dates, &shop});
    db::Tx& tx = w.tx();
    std::string number;
    if (!target) {
        // Allocated through tx, the same transaction as the insert. The month comes from the
        // document's date and the current time together.
        number = doc_numbers::allocate_doc_number(tx, doc_numbers::kDebtAdjustmentNumbers,
                                                           doc_numbers::numbering_month(date, now));
        tx.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
                " receivable_amount, payable_amount, netted_amount, note, created_by, created_at)"
                " VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)",
                id, number, date, entity_id, customer_id, supplier_id, receivable, payable, netted, note, user_id, now);
    } else {
        // The version the editor last saw is checked before the row is changed, so an edit made
        // from an outdated copy is refused.
        doc_edit::check_document_version(tx, doc_tables::kDebtNettings, id, target->expected_updated_at,
                                         "Phiếu điều chỉnh công nợ");
        auto now_row =
            tx.query_one("SELECT netting_no, customer_id, supplier_id FROM debt_nettings WHERE id = $1", id);
        number = now_row.get<std::string>(0);
        // The locks were chosen from the earlier read. If the row named customer A then and names
        // B now, B's money key was never taken, so the edit stops instead of changing B's debt
        // without it.
        if (now_row.get<std::optional<std::string>>(1) != stored_customer ||
            now_row.get<std::optional<std::string>>(2) != stored_supplier)
            throw AppError::conflict("Phiếu " + number + " đã được người khác sửa — tải lại phiếu rồi sửa lại.");
        // updated_at serves as the version, so it must rise on each edit. With a stored value of
        // 100 and a clock still at 100, the row gets 101.
        tx.exec("UPDATE debt_nettings SET netting_date = $2, entity_id = $3, customer_id = $4, supplier_id = $5,"
                " receivable_amount = $6, payable_amount = $7, netted_amount = $8, note = $9,"
                " updated_at = GREATEST($10, COALESCE(updated_at, created_at) + 1) WHERE id = $1",
                id, date, entity_id, customer_id, supplier_id, receivable, payable, netted, note, now);
    }
    w.commit();
    boost::json::object data;
    data["id"] = id;
    data["netting_no"] = number;
    data["kind"] = "adjustment";
    // The answer gives the direction and the positive amount, not the signed netted figure that
    // was stored.
    data["direction"] = direction;
    data["amount"] = amount;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::debt_nettings_api
