/*
 * Works out what a warehouse, account, customer or supplier still holds and turns it into
 * Vietnamese text. The warehouse and account checks throw for an unknown id and otherwise return
 * an optional warning. The customer and supplier checks differ only in the noun they hand to one
 * shared helper, which throws when the debt is too large.
 */
#include "masters/deactivation/deactivation_guards.hpp"

#include <fmt/format.h>

#include <cmath>

#include "documents/accounts/account_rules.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::deactivation {

using core::AppError;

namespace {

constexpr db::NamedStatement kDeactivationWarehouseName{"deactivation.warehouse_name",
                                                        "SELECT name FROM warehouses WHERE id = $1"};
// Lots are summed per product, so lots of 3 and 2 count as one row of 5. Grouping by p.id keeps
// two products of the same name apart. The sort puts the product to be named in the first row.
constexpr db::NamedStatement kDeactivationWarehouseStock{
    "deactivation.warehouse_stock",
    "SELECT p.name, COALESCE(p.unit, ''), SUM(i.quantity)::DOUBLE PRECISION FROM inventory i"
    " JOIN products p ON p.id = i.product_id WHERE i.warehouse_id = $1 GROUP BY p.id, p.name, p.unit"
    " HAVING ABS(SUM(i.quantity)) > 0.0000001 ORDER BY ABS(SUM(i.quantity)) DESC, p.name"};

void check_partner_debt_cleared(db::Session& db, std::string_view id, std::string_view debt_statement,
                                std::string_view partner) {
    // On the caller's own connection: a second one taken while it holds this
    // would let a few toggles at once hold the whole pool and wait on it.
    if (!shop_settings::ShopSettings::read(db).on(shop_settings::Flag::block_deactivate_with_debt)) return;
    auto row = db.query_opt(db::NamedStatement::shaped("deactivation.partner_debt", debt_statement), id);
    // The inner optional takes a NULL sum; a missing row takes the other branch. Both end as 0 and
    // pass.
    double debt = row ? row->get<std::optional<double>>(0).value_or(0.0) : 0.0;
    if (std::fabs(debt) < 1) return;
    // The sign picks the wording, owed above zero and prepaid below, so the amount itself is
    // printed without a sign.
    throw AppError::conflict(fmt::format(
        "Không thể chuyển sang Ngừng giao dịch: {} {} {} ₫. Thu/chi hoặc điều chỉnh công nợ về 0 trước khi ngừng giao "
        "dịch.",
        partner, debt > 0 ? "còn nợ" : "còn số dư trả trước", core::format_amount(std::fabs(debt))));
}

}  // namespace

std::string stock_quantity_text(double quantity) {
    // Rounding comes before the split so that a carry reaches the integer part: 2.9996 becomes 3
    // here, not 2 with a fraction of 1000.
    const double v = std::round(quantity * 1000) / 1000;
    std::string out = core::format_amount(std::trunc(v));
    // For -0.25 the truncated part is a negative zero, whose text may lack the sign, so the sign
    // is added when it is not there yet.
    if (v < 0 && (out.empty() || out.front() != '-')) out.insert(out.begin(), '-');
    const double magnitude = std::fabs(v);
    // The second rounding removes binary residue: 12.05 less 12 is not exactly 0.05, yet it must
    // give 50.
    auto fraction = static_cast<long long>(std::round((magnitude - std::trunc(magnitude)) * 1000));
    if (fraction != 0) {
        // Padding to three digits keeps leading zeros: 50 becomes "050", then "05", and the result
        // reads "12,05" instead of "12,5".
        std::string digits = fmt::format("{:03}", fraction);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "," + digits;
    }
    return out;
}

std::optional<std::string> check_warehouse_empty(db::Session& db, std::string_view warehouse_id) {
    auto warehouse = db.query_opt(kDeactivationWarehouseName, warehouse_id);
    if (!warehouse) throw AppError::not_found("Không tìm thấy kho");
    auto name = warehouse->get<std::string>(0);
    auto rows = db.query(kDeactivationWarehouseStock, warehouse_id);
    if (rows.empty()) return std::nullopt;
    const auto first = rows[0];
    auto unit = first.get<std::string>(1);
    // The first row is named in full; the remaining rows appear only as a count.
    std::string more = rows.size() > 1 ? fmt::format(" và {} mặt hàng khác", rows.size() - 1) : std::string();
    return fmt::format("Kho '{}' vẫn còn tồn {}{} {}{}", name, stock_quantity_text(first.get<double>(2)),
                       unit.empty() ? std::string() : " " + unit, first.get<std::string>(0), more);
}

std::optional<std::string> check_account_balance_zero(db::Session& db, std::string_view account_id) {
    auto account = db.query_opt(
        db::NamedStatement::shaped("deactivation.account_balance", "SELECT a.name, b.balance FROM accounts a JOIN " +
                                                                       accounts::account_balances_sql() +
                                                                       " b ON b.account_id = a.id WHERE a.id = $1"),
        account_id);
    if (!account) throw AppError::not_found("Không tìm thấy tài khoản");
    const double balance = account->get<double>(1);
    // A balance of exactly 0.5 already warns, while 0.49 in either direction does not.
    if (std::fabs(balance) < 0.5) return std::nullopt;
    return fmt::format("Tài khoản '{}' vẫn còn số dư {} ₫", account->get<std::string>(0), core::format_amount(balance));
}

void check_customer_debt_cleared(db::Session& db, std::string_view customer_id, std::string_view debt_statement) {
    check_partner_debt_cleared(db, customer_id, debt_statement, "khách hàng");
}

void check_supplier_debt_cleared(db::Session& db, std::string_view supplier_id, std::string_view debt_statement) {
    check_partner_debt_cleared(db, supplier_id, debt_statement, "nhà cung cấp");
}

}  // namespace mervane::deactivation
