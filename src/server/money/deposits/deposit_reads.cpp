/*
 * Reads from the database what the deposit plans decide on and fills plain structs with it,
 * leaving nearly all refusals to the plans. A create loads its whole context at once. A pay-back
 * first reads the deposit without a lock, and its row is read again under lock inside the
 * transaction for comparison. The delete state can be read either way, and the deposit's receipts
 * are found by the tag in their description.
 */
#include "money/deposits/deposit_reads.hpp"

#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::deposits_api {

namespace {

// COUNT gives one row even for an unknown id, so the caller can read it with `query_one`; unknown
// and inactive both come out as 0.
constexpr db::NamedStatement kDepositsActiveAccountCount{
    "deposits.active_account_count", "SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE"};
// A missing code is turned into an empty string here because it is read as a plain string below;
// the unit stays nullable and is handled when read.
constexpr db::NamedStatement kDepositsProducts{
    "deposits.products", "SELECT id, unit, COALESCE(code, ''), name FROM products WHERE id = ANY($1::text[])"};
// A unit without a positive factor cannot be converted to the base unit, so it is left out and a
// line using it is refused as foreign to the product.
constexpr db::NamedStatement kDepositsProductUnitNames{
    "deposits.product_unit_names", "SELECT product_id, unit_name FROM product_units WHERE product_id = ANY($1::text[])"
                                   " AND conversion_factor > 0"};
// Asks both sides at once, since the direction has not been validated when this runs; the plan
// picks the answer that applies.
constexpr db::NamedStatement kDepositsPartyExists{
    "deposits.party_exists",
    "SELECT EXISTS (SELECT 1 FROM customers WHERE id = $1), EXISTS (SELECT 1 FROM suppliers WHERE id = $1)"};
constexpr db::NamedStatement kDepositsStoredDeposit{
    "deposits.stored_deposit",
    "SELECT remaining, status, direction, entity_id, account_id, deposit_no FROM deposits WHERE id = $1"};
constexpr db::NamedStatement kDepositsLockDeposit{"deposits.lock_deposit",
                                                  "SELECT remaining, status FROM deposits WHERE id = $1 FOR UPDATE"};
// An order that applied the same deposit in several rows must be named once, hence DISTINCT.
constexpr db::NamedStatement kDepositsBlockingSales{
    "deposits.blocking_sales",
    "SELECT DISTINCT so.id, so.order_no FROM sale_orders so JOIN sale_deposit_apps sda ON sda.sale_order_id = so.id"
    " WHERE sda.deposit_id = $1"};
// UNION ALL keeps equal amounts apart: two pay-backs of 100 give a count of 2 and a sum of 200,
// where UNION would merge them into one. SUM over no rows is NULL, so COALESCE makes it 0.
constexpr db::NamedStatement kDepositsRefundsAndUses{
    "deposits.refunds_and_uses", "SELECT COUNT(*), COALESCE(SUM(amount), 0)::float8 FROM (SELECT amount FROM "
                                 "payments WHERE refund_deposit_id = $1"
                                 " UNION ALL SELECT amount FROM receipts WHERE refund_deposit_id = $1) v"};
constexpr db::NamedStatement kDepositsReceipts{"deposits.receipts",
                                               "SELECT account_id, amount FROM receipts WHERE receipt_type = 'deposit'"
                                               " AND description LIKE $1"};

}  // namespace

// The positions follow the column order of `kDepositSelectSql`; a column added or moved there must
// be changed here too.
DepositRow deposit_from_row(const db::Row& r) {
    DepositRow d;
    d.id = r.get<std::string>(0);
    d.deposit_no = r.get<std::string>(1);
    d.deposit_date = r.get<std::int64_t>(2);
    d.direction = r.get<std::string>(3);
    d.entity_id = r.get<std::string>(4);
    d.account_id = r.get<std::optional<std::string>>(5);
    d.total_value = r.get<double>(6);
    d.paid_amount = r.get<double>(7);
    d.used_amount = r.get<double>(8);
    d.remaining = r.get<double>(9);
    d.status = r.get<std::string>(10);
    d.note = r.get<std::optional<std::string>>(11);
    d.created_by = r.get<std::optional<std::string>>(12);
    d.created_at = r.get<std::int64_t>(13);
    d.entity_name = r.get<std::optional<std::string>>(14);
    d.account_name = r.get<std::optional<std::string>>(15);
    d.price_hold_until = r.get<std::optional<std::int64_t>>(16);
    return d;
}

CreateDepositContext load_create_deposit_context(db::Session& db, const CreateDepositInput& in,
                                                 std::int64_t deposit_date, const shop_settings::ShopSettings& shop) {
    const auto& r = in.request;
    CreateDepositContext ctx;
    // A blank account id counts as none and skips the query, which matches how the plan treats it.
    if (r.account_id && !core::is_blank(*r.account_id))
        ctx.account_active = db.query_one(kDepositsActiveAccountCount, *r.account_id).get<std::int64_t>(0) > 0;
    // The month's refusal is kept as a decision input: the plan refuses a
    // missing account before it, and a bad line after it.
    try {
        period_lock::check_period_lock(db, deposit_date);
    } catch (const core::AppError& e) {
        ctx.period_refusal = e.message();
    }
    ctx.default_hold_days = deposits::deposit_price_hold_days(shop);
    std::vector<std::string> ids;
    // Repeated products are harmless, as ANY matches each product row once.
    for (const auto& l : r.items) ids.push_back(l.product_id);
    for (const auto& p : db.query(kDepositsProducts, ids))
        ctx.products[p.get<std::string>(0)] = {
            p.get<std::optional<std::string>>(1).value_or(""), p.get<std::string>(2), p.get<std::string>(3), {}};
    // Runs after the products are in the map: units are added only to products found there, so an
    // unknown product gains no entry and stays missing for the plan.
    for (const auto& u : db.query(kDepositsProductUnitNames, ids))
        if (auto p = ctx.products.find(u.get<std::string>(0)); p != ctx.products.end())
            p->second.units.insert(u.get<std::string>(1));
    const auto partner = db.query_one(kDepositsPartyExists, r.entity_id);
    ctx.customer_exists = partner.get<bool>(0);
    ctx.supplier_exists = partner.get<bool>(1);
    return ctx;
}

std::optional<StoredDeposit> read_stored_deposit(db::Session& db, std::string_view id) {
    auto row = db.query_opt(kDepositsStoredDeposit, id);
    if (!row) return std::nullopt;
    return StoredDeposit{row->get<double>(0),
                         row->get<std::string>(1),
                         row->get<std::string>(2),
                         row->get<std::string>(3),
                         row->get<std::optional<std::string>>(4),
                         row->get<std::string>(5)};
}

// Takes a transaction because the lock lasts only until that ends. Empty means the row was
// deleted, possibly while this call waited for the lock.
std::optional<LockedDeposit> lock_deposit_row(db::Tx& tx, std::string_view id) {
    auto row = tx.query_opt(kDepositsLockDeposit, id);
    if (!row) return std::nullopt;
    return LockedDeposit{row->get<double>(0), row->get<std::string>(1)};
}

// With `for_update` the row is locked before the orders and vouchers are read, so a refund that
// held the row first is already counted once this call gets through.
std::optional<DeleteDepositState> read_deposit_delete_state(db::Session& db, std::string_view id, bool for_update) {
    auto row = db.query_opt(
        db::NamedStatement::shaped("deposits.delete_state",
                                   std::string("SELECT status, deposit_date, deposit_no FROM deposits WHERE id = $1") +
                                       (for_update ? " FOR UPDATE" : "")),
        id);
    if (!row) return std::nullopt;
    DeleteDepositState s{row->get<std::string>(0), row->get<std::int64_t>(1), row->get<std::string>(2), {}, 0, 0};
    s.orders = blockers::find_blocking_docs(db, "sale", kDepositsBlockingSales, id);
    const auto paid_back = db.query_one(kDepositsRefundsAndUses, id);
    s.paid_back_count = paid_back.get<std::int64_t>(0);
    s.paid_back_amount = paid_back.get<double>(1);
    return s;
}

// Escapes LIKE's wildcards and its default escape character, the backslash. The id "a_b" becomes
// `%#DEP:a\_b%`; unescaped, the underscore would match any character and could catch another
// deposit's voucher.
std::string deposit_voucher_pattern(std::string_view id) {
    std::string out = "%#DEP:";
    for (char ch : id) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '%';
    return out;
}

std::vector<DepositVoucherMoney> read_deposit_receipts(db::Session& db, const std::string& pattern) {
    std::vector<DepositVoucherMoney> out;
    for (const auto& r : db.query(kDepositsReceipts, pattern)) out.push_back({r.get<std::string>(0), r.get<double>(1)});
    return out;
}

}  // namespace mervane::handlers::deposits_api
