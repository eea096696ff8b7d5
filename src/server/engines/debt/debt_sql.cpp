#include "engines/debt/debt_sql.hpp"

#include <span>

namespace mervane::debt {
namespace {

std::string cat(std::initializer_list<std::string_view> pieces) {
    std::size_t n = 0;
    for (auto p : pieces) n += p.size();
    std::string out;
    out.reserve(n);
    for (auto p : pieces) out += p;
    return out;
}

// Receipts and payments share one shape; the alias tells which line table.
std::string_view lines_table_of(std::string_view alias) {
    return !alias.empty() && alias.front() == 'r' ? "receipt_lines" : "payment_lines";
}

}  // namespace

std::string date_bound_sql(std::string_view column, const DebtDateBound& bound) {
    switch (bound.kind) {
        case DebtDateBound::Kind::none: return {};
        case DebtDateBound::Kind::before: return cat({" AND ", column, " < ", bound.from});
        case DebtDateBound::Kind::up_to: return cat({" AND ", column, " <= ", bound.from});
        case DebtDateBound::Kind::between:
            return cat({" AND ", column, " >= ", bound.from, " AND ", column, " <= ", bound.to});
    }
    return {};
}

CustomerDebtSqlParts customer_debt_sql_parts(std::string_view id, const DebtDateBound& bound) {
    CustomerDebtSqlParts p;
    // A return booked at its own date has already cut the order's stored
    // total; it is added back at the order date here and taken off at the
    // return date in `returns`, so each period sees it where it happened.
    p.sales =
        cat({"(COALESCE((SELECT SUM(so.total) FROM sale_orders so WHERE so.customer_id = ", id,
             date_bound_sql("so.order_date", bound), "), 0)",
             " + COALESCE((SELECT SUM(sret.total) FROM sale_returns sret JOIN sale_orders so3 ON so3.id = "
             "sret.sale_order_id",
             " WHERE so3.customer_id = ", id, " AND sret.ky_tra", date_bound_sql("so3.order_date", bound), "), 0))"});
    // #TANGNO on a receipt raises the debt (negative receipt); on a payment to
    // the customer it is tested first and counts as an ordinary payment. A
    // description without '#' carries no mark: that plain byte test comes
    // first, the case-blind search only for the few that have one.
    p.receipts = cat({"(COALESCE((SELECT SUM(CASE WHEN r.description NOT LIKE '%#%' THEN rdl.amount WHEN r.description "
                      "ILIKE '%#TANGNO%' THEN -rdl.amount ELSE rdl.amount END)",
                      " FROM receipts r JOIN receipt_lines rdl ON rdl.voucher_id = r.id AND rdl.affects_debt",
                      " WHERE r.entity_id = ", id, " AND r.receipt_type = 'customer'",
                      date_bound_sql("r.receipt_date", bound), "), 0)",
                      " - COALESCE((SELECT SUM(CASE WHEN p.description NOT LIKE '%#%' THEN pdl.amount WHEN "
                      "p.description ILIKE '%#TANGNO%' THEN pdl.amount WHEN p.description ILIKE "
                      "'%#GIAMNO%' THEN -pdl.amount ELSE pdl.amount END)",
                      " FROM payments p JOIN payment_lines pdl ON pdl.voucher_id = p.id AND pdl.affects_debt",
                      " WHERE p.entity_id = ", id, " AND p.payment_type = 'customer' AND p.refund_deposit_id IS NULL",
                      date_bound_sql("p.payment_date", bound), "), 0))"});
    p.netting = cat({"COALESCE((SELECT SUM(", kBoundedNettingSql, ") FROM debt_nettings dn WHERE dn.customer_id = ", id,
                     date_bound_sql("dn.netting_date", bound), "), 0)"});
    p.deposit_applied =
        cat({"COALESCE((SELECT SUM(sda.amount) FROM sale_deposit_apps sda JOIN sale_orders so2 ON sda.sale_order_id = "
             "so2.id",
             " WHERE so2.customer_id = ", id, date_bound_sql("so2.order_date", bound), "), 0)"});
    // A return of an order with ky_tra FALSE is not here: it lives inside the
    // order's reduced total.
    // The order's customer owns a return of an order, whatever the return's
    // own customer field says. Two branches rather than one COALESCE of both
    // customers: each can go through an index (the customer's orders, then
    // their returns; the customer's returns without an order).
    p.returns = cat({"(COALESCE((SELECT SUM(sret.total) FROM sale_orders so4 JOIN sale_returns sret ON "
                     "sret.sale_order_id = so4.id",
                     " WHERE so4.customer_id = ", id, " AND sret.ky_tra", date_bound_sql("sret.return_date", bound),
                     "), 0) + COALESCE((SELECT SUM(sret5.total) FROM sale_returns sret5",
                     " WHERE sret5.sale_order_id IS NULL AND sret5.customer_id = ", id,
                     date_bound_sql("sret5.return_date", bound), "), 0))"});
    return p;
}

SupplierDebtSqlParts supplier_debt_sql_parts(std::string_view id, const DebtDateBound& bound) {
    SupplierDebtSqlParts p;
    p.purchases =
        cat({"(COALESCE((SELECT SUM(po.total) FROM purchase_orders po WHERE po.supplier_id = ", id,
             date_bound_sql("po.order_date", bound), "), 0)",
             " + COALESCE((SELECT SUM(pret.total) FROM purchase_returns pret JOIN purchase_orders po3 ON "
             "po3.id = pret.purchase_order_id",
             " WHERE po3.supplier_id = ", id, " AND pret.ky_tra", date_bound_sql("po3.order_date", bound), "), 0))"});
    p.payments = cat({"(COALESCE((SELECT SUM(CASE WHEN p.description NOT LIKE '%#%' THEN pdl.amount WHEN p.description "
                      "ILIKE '%#TANGNO%' THEN -pdl.amount ELSE pdl.amount END)",
                      " FROM payments p JOIN payment_lines pdl ON pdl.voucher_id = p.id AND pdl.affects_debt",
                      " WHERE p.entity_id = ", id, " AND p.payment_type = 'supplier'",
                      date_bound_sql("p.payment_date", bound), "), 0)",
                      " - COALESCE((SELECT SUM(CASE WHEN r.description NOT LIKE '%#%' THEN rdl.amount WHEN "
                      "r.description ILIKE '%#TANGNO%' THEN rdl.amount WHEN r.description ILIKE "
                      "'%#GIAMNO%' THEN -rdl.amount ELSE rdl.amount END)",
                      " FROM receipts r JOIN receipt_lines rdl ON rdl.voucher_id = r.id AND rdl.affects_debt",
                      " WHERE r.entity_id = ", id, " AND r.receipt_type = 'supplier' AND r.refund_deposit_id IS NULL",
                      date_bound_sql("r.receipt_date", bound), "), 0))"});
    p.netting = cat({"COALESCE((SELECT SUM(", kBoundedNettingSql, ") FROM debt_nettings dn WHERE dn.supplier_id = ", id,
                     date_bound_sql("dn.netting_date", bound), "), 0)"});
    p.returns = cat({"(COALESCE((SELECT SUM(pret.total) FROM purchase_orders po4 JOIN purchase_returns pret ON "
                     "pret.purchase_order_id = po4.id",
                     " WHERE po4.supplier_id = ", id, " AND pret.ky_tra", date_bound_sql("pret.return_date", bound),
                     "), 0) + COALESCE((SELECT SUM(pret5.total) FROM purchase_returns pret5",
                     " WHERE pret5.purchase_order_id IS NULL AND pret5.supplier_id = ", id,
                     date_bound_sql("pret5.return_date", bound), "), 0))"});
    return p;
}

std::string customer_debt_sql(const DebtDateBound& bound) {
    auto p = customer_debt_sql_parts("c.id", bound);
    return cat({"(COALESCE(c.opening_balance, 0) + (", p.sales, " - ", p.receipts, " - ", p.netting, " - ",
                p.deposit_applied, " - ", p.returns, "))"});
}

std::string supplier_debt_sql(const DebtDateBound& bound) {
    auto p = supplier_debt_sql_parts("s.id", bound);
    return cat({"(COALESCE(s.opening_balance, 0) + (", p.purchases, " - ", p.payments, " - ", p.netting, " - ",
                p.returns, "))"});
}

namespace {

// One grouped source of the set-based debt: `from_where` reads the rows (its
// WHERE, if any, one condition that an AND may follow),
// `party` names their partner, `value` what each row adds and `date` the
// column the bounds limit. Column v<i> holds the sum under bounds[i].
struct DebtSource {
    std::string_view alias;
    std::string_view party;
    std::string_view value;
    std::string_view date;
    std::string_view from_where;
    // For a source whose party is no column an index could find: the same
    // rows of a few partners, "{}" standing for their array, read as `alias`
    // with the column party_id.
    std::string_view few_parties_from{};
};

std::string grouped_source_join(const DebtSource& src, const std::vector<DebtDateBound>& bounds,
                                std::string_view partner_id, std::string_view parties) {
    std::string cols;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        cols += cat({", SUM(", src.value, ")"});
        if (bounds[i].kind != DebtDateBound::Kind::none)
            cols += cat({" FILTER (WHERE TRUE", date_bound_sql(src.date, bounds[i]), ")"});
        cols += " AS v" + std::to_string(i);
    }
    std::string party(src.party);
    std::string from(src.from_where);
    if (!parties.empty() && !src.few_parties_from.empty()) {
        // Read under the alias of the value's columns.
        party = cat({src.value.substr(0, src.value.find('.')), ".party_id"});
        from = src.few_parties_from;
        for (std::size_t at; (at = from.find("{}")) != std::string::npos;) from.replace(at, 2, parties);
    } else if (!parties.empty()) {
        from += cat({src.from_where.find(" WHERE ") == std::string_view::npos ? " WHERE " : " AND ", src.party,
                     " = ANY(", parties, ")"});
    }
    return cat({" LEFT JOIN (SELECT ", party, " AS party_id", cols, " ", from, " GROUP BY ", party, ") ", src.alias,
                " ON ", src.alias, ".party_id = ", partner_id});
}

std::string grouped_sum(std::string_view alias, std::size_t i) {
    return cat({"COALESCE(", alias, ".v", std::to_string(i), ", 0)"});
}

// The alias of the one grouped read of every partner's documents.
constexpr std::string_view kAllPartiesAlias = "dgs";

// Every partner's documents at once: the sources as branches of one UNION
// ALL (each row tagged with its source), grouped once by partner, a column
// per source and bound. The branches are read side by side by the parallel
// workers, where one join per source would read its table only after the
// one before it was grouped; the sums are those of the same rows.
std::string all_parties_join(std::span<const DebtSource> sources, const std::vector<DebtDateBound>& bounds,
                             std::string_view partner_id) {
    std::string cols, branches;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const auto& src = sources[k];
        const std::string tag = std::to_string(k);
        for (std::size_t i = 0; i < bounds.size(); ++i)
            cols += cat({", SUM(u.v) FILTER (WHERE u.k = ", tag, date_bound_sql("u.d", bounds[i]), ") AS ", src.alias,
                         "_v", std::to_string(i)});
        branches += cat({k ? " UNION ALL " : "", "SELECT ", src.party, " AS party_id, ", tag, " AS k, (", src.value,
                         ") AS v, ", src.date, " AS d ", src.from_where});
    }
    return cat({" LEFT JOIN (SELECT u.party_id", cols, " FROM (", branches, ") u GROUP BY u.party_id) ",
                kAllPartiesAlias, " ON ", kAllPartiesAlias, ".party_id = ", partner_id});
}

// The sum of source `alias` under bound i, as the joins above named it.
std::string debt_set_sum(bool all_parties, std::string_view alias, std::size_t i) {
    if (!all_parties) return grouped_sum(alias, i);
    return cat({"COALESCE(", kAllPartiesAlias, ".", alias, "_v", std::to_string(i), ", 0)"});
}

// The marks on vouchers are looked for only in descriptions holding a '#'
// (a plain byte test, a third of the case-blind search over every voucher).
const DebtSource kCustomerSources[] = {
    {"dg_so", "so.customer_id", "so.total", "so.order_date", "FROM sale_orders so"},
    {"dg_sk", "so3.customer_id", "sret.total", "so3.order_date",
     "FROM sale_returns sret JOIN sale_orders so3 ON so3.id = sret.sale_order_id WHERE sret.ky_tra"},
    {"dg_rc", "r.entity_id",
     "CASE WHEN r.description NOT LIKE '%#%' THEN rdl.amount WHEN r.description ILIKE '%#TANGNO%' THEN -rdl.amount "
     "ELSE rdl.amount END",
     "r.receipt_date",
     "FROM receipts r JOIN receipt_lines rdl ON rdl.voucher_id = r.id AND rdl.affects_debt"
     " WHERE r.receipt_type = 'customer'"},
    {"dg_pc", "p.entity_id",
     "CASE WHEN p.description NOT LIKE '%#%' THEN pdl.amount WHEN p.description ILIKE '%#TANGNO%' THEN pdl.amount WHEN "
     "p.description ILIKE '%#GIAMNO%' THEN "
     "-pdl.amount ELSE pdl.amount END",
     "p.payment_date",
     "FROM payments p JOIN payment_lines pdl ON pdl.voucher_id = p.id AND pdl.affects_debt"
     " WHERE p.payment_type = 'customer' AND p.refund_deposit_id IS NULL"},
    {"dg_dn", "dn.customer_id", kBoundedNettingSql, "dn.netting_date",
     "FROM debt_nettings dn WHERE dn.customer_id IS NOT NULL"},
    {"dg_da", "so2.customer_id", "sda.amount", "so2.order_date",
     "FROM sale_deposit_apps sda JOIN sale_orders so2 ON sda.sale_order_id = so2.id"},
    // A return's order always exists (its key refers to it): the order's
    // customer owns the return, the return's own customer only when it has
    // no order.
    {"dg_rt", "COALESCE(so4.customer_id, sret.customer_id)", "sret.total", "sret.return_date",
     "FROM sale_returns sret LEFT JOIN sale_orders so4 ON so4.id = sret.sale_order_id"
     " WHERE (sret.sale_order_id IS NULL OR sret.ky_tra)",
     "FROM (SELECT so4.customer_id AS party_id, r.total, r.return_date FROM sale_returns r JOIN sale_orders so4 ON"
     " so4.id = r.sale_order_id WHERE r.ky_tra AND so4.customer_id = ANY({}) UNION ALL SELECT r.customer_id, r.total,"
     " r.return_date FROM sale_returns r WHERE r.sale_order_id IS NULL AND r.customer_id = ANY({})) sret"},
};

const DebtSource kSupplierSources[] = {
    {"dg_po", "po.supplier_id", "po.total", "po.order_date", "FROM purchase_orders po"},
    {"dg_pk", "po3.supplier_id", "pret.total", "po3.order_date",
     "FROM purchase_returns pret JOIN purchase_orders po3 ON po3.id = pret.purchase_order_id WHERE pret.ky_tra"},
    {"dg_ps", "p.entity_id",
     "CASE WHEN p.description NOT LIKE '%#%' THEN pdl.amount WHEN p.description ILIKE '%#TANGNO%' THEN -pdl.amount "
     "ELSE pdl.amount END",
     "p.payment_date",
     "FROM payments p JOIN payment_lines pdl ON pdl.voucher_id = p.id AND pdl.affects_debt"
     " WHERE p.payment_type = 'supplier'"},
    {"dg_rs", "r.entity_id",
     "CASE WHEN r.description NOT LIKE '%#%' THEN rdl.amount WHEN r.description ILIKE '%#TANGNO%' THEN rdl.amount WHEN "
     "r.description ILIKE '%#GIAMNO%' THEN "
     "-rdl.amount ELSE rdl.amount END",
     "r.receipt_date",
     "FROM receipts r JOIN receipt_lines rdl ON rdl.voucher_id = r.id AND rdl.affects_debt"
     " WHERE r.receipt_type = 'supplier' AND r.refund_deposit_id IS NULL"},
    {"dg_dn", "dn.supplier_id", kBoundedNettingSql, "dn.netting_date",
     "FROM debt_nettings dn WHERE dn.supplier_id IS NOT NULL"},
    {"dg_rt", "COALESCE(po4.supplier_id, pret.supplier_id)", "pret.total", "pret.return_date",
     "FROM purchase_returns pret LEFT JOIN purchase_orders po4 ON po4.id = pret.purchase_order_id"
     " WHERE (pret.purchase_order_id IS NULL OR pret.ky_tra)",
     "FROM (SELECT po4.supplier_id AS party_id, r.total, r.return_date FROM purchase_returns r JOIN purchase_orders"
     " po4 ON po4.id = r.purchase_order_id WHERE r.ky_tra AND po4.supplier_id = ANY({}) UNION ALL SELECT r.supplier_id,"
     " r.total, r.return_date FROM purchase_returns r WHERE r.purchase_order_id IS NULL AND r.supplier_id = ANY({}))"
     " pret"},
};

}  // namespace

CustomerDebtSetSql customer_debt_set_sql(const std::vector<DebtDateBound>& bounds, std::string_view parties) {
    CustomerDebtSetSql out;
    // A few partners' documents are found through their indexes, source by
    // source; every partner's are read in one pass.
    const bool all = parties.empty();
    if (all)
        out.joins = all_parties_join(kCustomerSources, bounds, "c.id");
    else
        for (const auto& src : kCustomerSources) out.joins += grouped_source_join(src, bounds, "c.id", parties);
    auto sum = [&](std::string_view alias, std::size_t i) { return debt_set_sum(all, alias, i); };
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        CustomerDebtSqlParts p;
        p.sales = cat({"(", sum("dg_so", i), " + ", sum("dg_sk", i), ")"});
        p.receipts = cat({"(", sum("dg_rc", i), " - ", sum("dg_pc", i), ")"});
        p.netting = sum("dg_dn", i);
        p.deposit_applied = sum("dg_da", i);
        p.returns = sum("dg_rt", i);
        out.debts.push_back(cat({"(COALESCE(c.opening_balance, 0) + (", p.sales, " - ", p.receipts, " - ", p.netting,
                                 " - ", p.deposit_applied, " - ", p.returns, "))"}));
        out.parts.push_back(std::move(p));
    }
    return out;
}

SupplierDebtSetSql supplier_debt_set_sql(const std::vector<DebtDateBound>& bounds, std::string_view parties) {
    SupplierDebtSetSql out;
    const bool all = parties.empty();
    if (all)
        out.joins = all_parties_join(kSupplierSources, bounds, "s.id");
    else
        for (const auto& src : kSupplierSources) out.joins += grouped_source_join(src, bounds, "s.id", parties);
    auto sum = [&](std::string_view alias, std::size_t i) { return debt_set_sum(all, alias, i); };
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        SupplierDebtSqlParts p;
        p.purchases = cat({"(", sum("dg_po", i), " + ", sum("dg_pk", i), ")"});
        p.payments = cat({"(", sum("dg_ps", i), " - ", sum("dg_rs", i), ")"});
        p.netting = sum("dg_dn", i);
        p.returns = sum("dg_rt", i);
        out.debts.push_back(cat({"(COALESCE(s.opening_balance, 0) + (", p.purchases, " - ", p.payments, " - ",
                                 p.netting, " - ", p.returns, "))"}));
        out.parts.push_back(std::move(p));
    }
    return out;
}

std::string customer_debt_query() {
    return cat({"SELECT ", customer_debt_sql(DebtDateBound::none()), " FROM customers c WHERE c.id = $1"});
}

std::string supplier_debt_query() {
    return cat({"SELECT ", supplier_debt_sql(DebtDateBound::none()), " FROM suppliers s WHERE s.id = $1"});
}

std::string voucher_affects_debt_sql(std::string_view alias) {
    return cat({"EXISTS (SELECT 1 FROM ", lines_table_of(alias), " dlf WHERE dlf.voucher_id = ", alias,
                ".id AND dlf.affects_debt)"});
}

std::string voucher_debt_amount_sql(std::string_view alias) {
    return cat({"(SELECT COALESCE(SUM(dla.amount), 0) FROM ", lines_table_of(alias),
                " dla WHERE dla.voucher_id = ", alias, ".id AND dla.affects_debt)"});
}

std::string refund_voucher_debt_sql(std::string_view alias) {
    return cat({voucher_affects_debt_sql(alias), " AND ", alias, ".refund_deposit_id IS NULL"});
}

std::string customer_refund_payment_sql() {
    return cat({"p.payment_type = 'customer' AND ", refund_voucher_debt_sql("p")});
}

std::string supplier_refund_receipt_sql() {
    return cat({"r.receipt_type = 'supplier' AND ", refund_voucher_debt_sql("r")});
}

}  // namespace mervane::debt
