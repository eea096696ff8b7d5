/*
 * Reads vouchers from the database for three uses: a filtered page, one voucher in full, and the
 * context a save is planned from. Receipts and payments share the code, with table names, columns
 * and SQL pieces taken from constants of the kind and only values bound as parameters. The first
 * two hand their rows to a caller's function that shapes the JSON. The context is read inside the
 * save's transaction, after its locks, and the plan's own functions decide which costly reads are
 * made.
 */
#include "money/voucher_lines/voucher_reads.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>

#include "documents/accounts/account_rules.hpp"
#include "engines/debt/debt_sql.hpp"
#include "money/voucher_lines/line_reads.hpp"
#include "engines/voucher_kinds/voucher_tables.hpp"
#include "money/voucher_lines/voucher_writes.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::voucher_lines {
namespace {

// "<voucher table>.<what>": the name of a voucher read, for receipts and
// payments alike.
std::string voucher_statement_name(std::string_view table, std::string_view what) {
    return fmt::format("{}.{}", table, what);
}

}  // namespace

core::Page<boost::json::value> list_vouchers(db::Session& c, const VoucherReadKind& kind, const VoucherListFilter& q,
                                             VoucherRowJson row_json) {
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    // Every column name below comes from the kind's constants; only values
    // are bound.
    const std::string a(kind.alias);
    const std::string type = a + "." + std::string(kind.type_column);
    // entity_id may point at a customer or a supplier, so each join also tests the voucher type;
    // otherwise an id could pick up a name from the wrong table. The joins are left joins, so a
    // voucher with neither party stays in the list.
    db::DocListQuery list(fmt::format("{}.list", kind.table),
                          fmt::format(" FROM {0} {1}"
                                      " LEFT JOIN customers c ON {1}.entity_id = c.id AND {2} = 'customer'"
                                      " LEFT JOIN suppliers s ON {1}.entity_id = s.id AND {2} = 'supplier'",
                                      kind.table, a, type));
    if (q.account_id) list.where(a + ".account_id = ${}", *q.account_id);
    if (q.voucher_type) list.where(type + " = ${}", *q.voucher_type);
    if (q.entity_id) list.where(a + ".entity_id = ${}", *q.entity_id);
    // A kind with an empty filter text has no such condition, and the value is then ignored; the
    // sales scope below works the same way.
    if (q.expense_code_id && !kind.expense_code_filter.empty())
        list.where(kind.expense_code_filter, *q.expense_code_id);
    if (q.from_date) list.where(a + "." + std::string(kind.date_column) + " >= ${}", *q.from_date);
    if (q.to_date) list.where(a + "." + std::string(kind.date_column) + " <= ${}", *q.to_date);
    if (q.sales_scope_of && !kind.sales_scope_filter.empty()) list.where(kind.sales_scope_filter, *q.sales_scope_of);
    // The number or description, or the name of the customer or supplier it
    // names.
    const core::SearchPlace places[] = {
        {{a + "." + std::string(kind.number_column), a + ".description"}},
        {{"vc.name"},
         "SELECT vc.id FROM customers vc WHERE {}",
         fmt::format("({}.entity_id = ANY({{}}) AND {} = 'customer')", a, type)},
        {{"vs.name"},
         "SELECT vs.id FROM suppliers vs WHERE {}",
         fmt::format("({}.entity_id = ANY({{}}) AND {} = 'supplier')", a, type)},
    };
    // The doubled braces in the party conditions come out of the formatting as a single pair, left
    // for the search to fill in.
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, places));
    // Counted with the filters and the search in place but before paging, so the total covers all
    // matches and not just the page.
    const auto total = list.count(c);
    // The last argument sorts by date and then by number, both descending, so that vouchers of one
    // date also have an order.
    const std::string order = core::build_order_by(
        q.sort_by, q.sort_dir, kind.sort_columns,
        fmt::format("ORDER BY {0}.{1} DESC, {0}.{2} DESC", a, kind.date_column, kind.number_column));
    core::Page<boost::json::value> page{{}, paging.limit, paging.page, total};
    for (const auto& r : list.page(c, kind.row_sql, order, paging.limit, paging.offset))
        page.data.emplace_back(row_json(r));
    return page;
}

// The header is read first, and a missing voucher ends in the kind's own NotFound text before
// orders or lines are queried. The rest is then added to the object row_json made from the header.
boost::json::value voucher_detail(db::Session& c, const VoucherReadKind& kind, std::string_view id,
                                  VoucherRowJson row_json) {
    const std::string find_sql = fmt::format("{} WHERE {}.id = $1", kind.row_sql, kind.alias);
    auto header = c.query_opt(db::NamedStatement::shaped(voucher_statement_name(kind.table, "find"), find_sql), id);
    if (!header) throw core::AppError::not_found(std::string(kind.not_found));
    auto detail = row_json(*header);
    boost::json::array allocated;
    for (const auto& r : c.query(
             db::NamedStatement::shaped(voucher_statement_name(kind.table, "allocated_orders"), kind.allocations_sql),
             id))
        allocated.emplace_back(r.get<std::string>(0));
    // Set even when nothing was allocated, so the answer then holds an empty array and not a
    // missing field.
    detail["allocate_to_orders"] = std::move(allocated);
    detail["lines"] = voucher_lines_detail_json(c, id, kind.kind);
    // The kind's row SQL has to supply a version_at column, which goes out under the name
    // updated_at.
    detail["updated_at"] = header->get<std::int64_t>("version_at");
    boost::json::object answer;
    answer["data"] = std::move(detail);
    return answer;
}

// Call it with the transaction that holds the locks, or the plan may judge figures that change
// before the save is written. The settings are filled in first because they decide which of the
// later reads happen.
VoucherContext load_voucher_context(db::Session& tx, const VoucherSaveRequest& r,
                                    const std::optional<VoucherSnapshot>& stored,
                                    const shop_settings::ShopSettings& shop) {
    const auto& t = voucher_tables(r.kind);
    VoucherContext c;
    c.stored = stored;
    c.block_negative_cash = shop.on(shop_settings::Flag::block_negative_cash);
    c.confirm_supplier_overpay = shop.on(shop_settings::Flag::confirm_supplier_overpay);
    // On create nothing is stored, so the version stays 0 and the lists stay empty.
    if (stored) {
        c.version = voucher_version(tx, r.kind, r.id);
        c.stored_lines = load_voucher_lines(tx, r.id, r.kind);
        // Comes after the lines, which it takes as input.
        c.stored_allocations = load_voucher_allocations(tx, r.id, r.kind, c.stored_lines);
        if (t.auto_credit) {
            const std::string auto_credit_sql = fmt::format("SELECT {} FROM {} WHERE {} = $1 AND auto_credit = TRUE",
                                                            t.order_col, t.alloc, t.voucher_col);
            for (const auto& row :
                 tx.query(db::NamedStatement::shaped(voucher_statement_name(t.header, "auto_credit_orders"),
                                                     auto_credit_sql),
                          r.id))
                c.auto_credit_orders.push_back(row.get<std::string>(0));
        }
    }
    // entity_id is read without a check, so plan_asks_supplier_overpay must answer true only for a
    // request that names its supplier. No row, or a null sum, leaves the debt at 0.
    if (plan_asks_supplier_overpay(r, c.confirm_supplier_overpay))
        if (auto row = tx.query_opt(db::NamedStatement::shaped(voucher_statement_name(t.header, "supplier_debt"),
                                                               debt::supplier_debt_query()),
                                    *r.entity_id))
            c.supplier_debt = row->get<std::optional<double>>(0).value_or(0);
    // Only the accounts the save leaves poorer: a balance sums every voucher
    // of its account, and a receipt's create takes money out of none.
    if (c.block_negative_cash)
        for (const auto& [id, amount] : plan_balance_losses(r, stored)) {
            // Stays empty when the query finds no account, and is still added below: the plan
            // needs the entry to refuse with NotFound. The amount lost is not kept, since the
            // context carries balances only.
            std::optional<accounts::AccountBalance> balance;
            const std::string balance_sql = fmt::format("SELECT a.name, a.type, b.balance FROM accounts a JOIN {} b"
                                                        " ON b.account_id = a.id WHERE a.id = $1",
                                                        accounts::account_balances_sql());
            if (auto row = tx.query_opt(
                    db::NamedStatement::shaped(voucher_statement_name(t.header, "account_balance"), balance_sql), id))
                balance =
                    accounts::AccountBalance{row->get<std::string>(0), row->get<std::string>(1), row->get<double>(2)};
            c.balances.emplace_back(id, std::move(balance));
        }
    return c;
}

}  // namespace mervane::voucher_lines
