#pragma once
// A partner's debt is never stored: it is computed by PostgreSQL from the
// opening balance and the documents whenever someone asks, so a document
// written, corrected or deleted is in the next figure with no balance to keep
// in step. These builders give that computation as SQL text for callers to put
// into their own statements (one statement can then give the debt of every row
// of a partner list). They run nothing and cannot fail.
//
// Signs: a customer's debt is positive when the customer owes the shop; a
// supplier's debt is positive when the shop owes the supplier.
#include <string>
#include <string_view>
#include <vector>

namespace mervane::debt {

// A netting's signed amount (alias dn) as every debt figure reads it.
// Adjustments were once stored without the money bound (|x| <= 10^15): each
// is read held within it, so that a stored 1e308, whose sum with another no
// double holds, breaks no list or report; every figure within the bound
// reads unchanged.
inline constexpr std::string_view kBoundedNettingSql = "LEAST(GREATEST(dn.netted_amount, -1e15), 1e15)";

// The optional date condition on the documents of a debt. The texts are put
// into the statement as they are, so callers pass only placeholders of their
// own bound parameters ("$2"), never a value from a request.
struct DebtDateBound {
    enum class Kind { none, before, up_to, between };
    Kind kind = Kind::none;
    std::string from;  // X of before / up_to, FROM of between
    std::string to;    // TO of between

    static DebtDateBound none() { return {}; }
    static DebtDateBound before(std::string x) { return {Kind::before, std::move(x), {}}; }
    static DebtDateBound up_to(std::string x) { return {Kind::up_to, std::move(x), {}}; }
    static DebtDateBound between(std::string from, std::string to) {
        return {Kind::between, std::move(from), std::move(to)};
    }
};

// "" | " AND C < X" | " AND C <= X" | " AND C >= FROM AND C <= TO"
std::string date_bound_sql(std::string_view column, const DebtDateBound& bound);

// Each part is a scalar expression of correlated sub-selects that gives 0,
// never NULL, when nothing matches; the debt reports show them as the columns
// of a period.
struct CustomerDebtSqlParts {
    std::string sales;     // orders, plus returns booked at their own date counted back at the order date
    std::string receipts;  // debt lines received minus debt lines paid out (deposit refunds left out)
    std::string netting;
    std::string deposit_applied;  // bounded by the order's date, not the application's
    std::string returns;          // returns without an order, and those booked at their own date
};
struct SupplierDebtSqlParts {
    std::string purchases;
    std::string payments;
    std::string netting;
    std::string returns;
};

// `id_sql` is the SQL expression of the partner id ("c.id", "$1").
CustomerDebtSqlParts customer_debt_sql_parts(std::string_view id_sql, const DebtDateBound& bound);
SupplierDebtSqlParts supplier_debt_sql_parts(std::string_view id_sql, const DebtDateBound& bound);

// The whole debt of the customer row aliased c (supplier row aliased s). The
// opening balance is never bounded: a bound limits the documents only.
std::string customer_debt_sql(const DebtDateBound& bound);
std::string supplier_debt_sql(const DebtDateBound& bound);

// Every partner's debt at once: the source tables read in one grouped pass,
// left joined to the partner rows, instead of the correlated sub-selects run
// once per partner. The figures are the ones of the parts above (same documents,
// same signs, same association of the sums). `joins` goes right after
// "FROM customers c" (or "FROM suppliers s"); element i of `parts` and `debts`
// is bounded by bounds[i] and reads only the joined columns, so one statement
// can give, say, the debt before a period and the movements inside it. Several
// bounds share one scan of each source table (aggregate FILTERs).
struct CustomerDebtSetSql {
    std::string joins;
    std::vector<CustomerDebtSqlParts> parts;
    std::vector<std::string> debts;
};
struct SupplierDebtSetSql {
    std::string joins;
    std::vector<SupplierDebtSqlParts> parts;
    std::vector<std::string> debts;
};
// `parties`, when given, is the SQL of a text array of our own placeholders
// ("$1::text[]"): each source then sums only the documents of those partners
// (a list page's), instead of grouping every document of the shop.
CustomerDebtSetSql customer_debt_set_sql(const std::vector<DebtDateBound>& bounds, std::string_view parties = {});
SupplierDebtSetSql supplier_debt_set_sql(const std::vector<DebtDateBound>& bounds, std::string_view parties = {});

// One parameter, $1 the partner id; one row of one nullable double, or no row
// when the partner does not exist.
std::string customer_debt_query();
std::string supplier_debt_query();

// Fragments for reports that list vouchers one by one. An alias beginning with
// "r" is a receipt (receipt_lines), any other a payment (payment_lines).
std::string voucher_affects_debt_sql(std::string_view alias);  // has a debt line
std::string voucher_debt_amount_sql(std::string_view alias);   // sum of its debt lines
std::string refund_voucher_debt_sql(std::string_view alias);   // has a debt line, refunds no deposit
std::string customer_refund_payment_sql();                     // over payments aliased p
std::string supplier_refund_receipt_sql();                     // over receipts aliased r

}  // namespace mervane::debt
