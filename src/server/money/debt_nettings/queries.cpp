/*
 * Reads and writes the rows of debt_nettings and shapes them as the JSON the routes answer with.
 * The list and the detail share one column list and one row reader, which work by position, so the
 * SQL text and the indexes must change together. Each select adds its own extra columns after the
 * shared ones. The small reads return plain structs for the save and delete steps, and the writes
 * run on the session the caller passes in, which leaves the transaction to the caller.
 */
#include "money/debt_nettings/queries.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "money/debt_nettings/netting_rules.hpp"
#include "platform/core/json_number.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::debt_nettings_api::queries {

namespace {

// Pairs each sort key with its SQL column. The two name keys point at the aliases c and s, so they
// work only in a select that joins customers and suppliers.
constexpr std::pair<std::string_view, std::string_view> kNettingSortColumns[] = {
    {"netting_no", "n.netting_no"},
    {"netting_date", "n.netting_date"},
    {"netted_amount", "n.netted_amount"},
    {"customer_name", "c.name"},
    {"supplier_name", "s.name"},
    {"receivable_amount", "n.receivable_amount"},
    {"payable_amount", "n.payable_amount"},
    {"note", "n.note"},
};

// The order is a contract with netting_row_json, which reads these as indexes 0 to 11. A column
// inserted in the middle shifts the ones after it; one added at the end moves the extra columns
// that both selects read from index 12.
constexpr std::string_view kNettingColumns =
    "n.id, n.netting_no, n.netting_date, n.entity_id, n.customer_id, n.supplier_id, n.receivable_amount,"
    " n.payable_amount, n.netted_amount, n.note, n.created_by, n.created_at";

// The page's select, both partners' names last.
const std::string& list_select_sql() {
    // LEFT JOIN keeps a row whose customer or supplier is null or no longer exists; its name then
    // comes back as null. An inner join would drop such rows from the page while the count still
    // included them.
    static const std::string sql = "SELECT " + std::string(kNettingColumns) +
                                   ", c.name, s.name FROM debt_nettings n LEFT JOIN customers c ON"
                                   " n.customer_id = c.id LEFT JOIN suppliers s ON n.supplier_id = s.id";
    return sql;
}

const db::NamedStatement& find_netting_statement() {
    // A row that was never edited has no updated_at, so its creation time serves as the version.
    static const std::string sql = "SELECT " + std::string(kNettingColumns) +
                                   ", COALESCE(n.updated_at, n.created_at) FROM debt_nettings n WHERE n.id = $1";
    static const db::NamedStatement statement{"debt_nettings.find_netting", sql};
    return statement;
}

constexpr db::NamedStatement kReadStoredNetting{
    "debt_nettings.read_stored_netting",
    "SELECT netting_no, netting_date, customer_id, supplier_id FROM debt_nettings WHERE id = $1"};

constexpr db::NamedStatement kReadNettingNow{
    "debt_nettings.read_netting_now", "SELECT netting_no, customer_id, supplier_id FROM debt_nettings WHERE id = $1"};

// The version is the same COALESCE as in find_netting_statement. Both must stay equal, or an
// untouched row would show two different versions.
constexpr db::NamedStatement kReadNettingVersion{
    "debt_nettings.read_netting_version", "SELECT netting_no, COALESCE(updated_at, created_at) FROM debt_nettings"
                                          " WHERE id = $1"};

// $4 is used twice: the customer fills entity_id and customer_id alike, so eleven parameters fill
// twelve columns.
constexpr db::NamedStatement kInsertNetting{
    "debt_nettings.insert_netting",
    "INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, supplier_id,"
    " receivable_amount, payable_amount, netted_amount, note, created_by, created_at)"
    " VALUES ($1,$2,$3,$4,$4,$5,$6,$7,$8,$9,$10,$11)"};

// Leaves updated_at alone, so clearing the amount does not change the row's version.
constexpr db::NamedStatement kClearNettedAmount{"debt_nettings.clear_netted_amount",
                                                "UPDATE debt_nettings SET netted_amount = 0 WHERE id = $1"};

// $3 keeps entity_id equal to customer_id, as the insert does. The number, the creator and the
// creation time stay as they were, while updated_at takes the new version.
constexpr db::NamedStatement kUpdateNetting{
    "debt_nettings.update_netting",
    "UPDATE debt_nettings SET netting_date = $2, entity_id = $3, customer_id = $3, supplier_id = $4,"
    " receivable_amount = $5, payable_amount = $6, netted_amount = $7, note = $8, updated_at = $9"
    " WHERE id = $1"};

constexpr db::NamedStatement kDeleteNetting{"debt_nettings.delete_netting", "DELETE FROM debt_nettings WHERE id = $1"};

// SQL NULL becomes a JSON null, so the key is present in the answer even without a value.
boost::json::value optional_text(const db::Row& r, int i) {
    auto v = r.get<std::optional<std::string>>(i);
    if (v) return boost::json::value(*v);
    return nullptr;
}

// The twelve columns of a row, then the derived kind, direction and amount.
boost::json::object netting_row_json(const db::Row& r) {
    boost::json::object o;
    const std::string number = r.get<std::string>(1);
    // Kept with its sign, because an adjustment's direction is read from it further down.
    const double netted = r.get<double>(8);
    o["id"] = r.get<std::string>(0);
    o["netting_no"] = number;
    o["netting_date"] = r.get<std::int64_t>(2);
    o["entity_id"] = r.get<std::string>(3);
    o["customer_id"] = optional_text(r, 4);
    o["supplier_id"] = optional_text(r, 5);
    // JSON has no form for NaN or infinity, hence the detour for each amount.
    o["receivable_amount"] = core::finite_or_null(r.get<double>(6));
    o["payable_amount"] = core::finite_or_null(r.get<double>(7));
    o["netted_amount"] = core::finite_or_null(netted);
    o["note"] = optional_text(r, 9);
    o["created_by"] = optional_text(r, 10);
    o["created_at"] = r.get<std::int64_t>(11);
    // An adjustment keeps its direction in the sign of netted_amount: -500 answers as "increase"
    // with adjust_amount 500, and 500 as "decrease" with 500. Zero falls under "decrease".
    if (is_adjustment_number(number)) {
        o["kind"] = "adjustment";
        o["direction"] = netted < 0 ? "increase" : "decrease";
        o["adjust_amount"] = core::finite_or_null(std::fabs(netted));
    } else {
        o["kind"] = "netting";
    }
    return o;
}

}  // namespace

core::Page<boost::json::value> list_nettings(db::Session& s, const DebtNettingListQuery& q,
                                             const core::Paging& paging) {
    // The conditions below name only columns of n, so they hold both with and without the partner
    // joins that the page's select adds.
    db::DocListQuery list("debt_nettings.list", " FROM debt_nettings n");
    // A partner may stand on either side of a netting, so one id is matched against the customer
    // and the supplier as well as entity_id.
    if (q.entity_id) list.where("(n.entity_id = ${0} OR n.customer_id = ${0} OR n.supplier_id = ${0})", *q.entity_id);
    // The pattern must stay in step with the prefix in is_adjustment_number, or the filter and the
    // "kind" of the rows would disagree. Any other kind value adds no condition and lists both.
    if (q.kind == "adjustment")
        list.where("n.netting_no LIKE 'DCN-%'");
    else if (q.kind == "netting")
        list.where("n.netting_no NOT LIKE 'DCN-%'");
    // Both bounds are inclusive: a netting dated exactly on from_date or to_date is listed.
    if (q.from_date) list.where("n.netting_date >= ${}", *q.from_date);
    if (q.to_date) list.where("n.netting_date <= ${}", *q.to_date);
    const core::SearchPlace places[] = {{{"n.netting_no", "n.note"}}};
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, places));
    // Counted once the last condition is in place, so the total belongs to the same filter as the
    // page.
    const auto total = list.count(s);
    // The number settles the order among nettings of one date, which keeps rows from moving
    // between pages.
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kNettingSortColumns,
                                                   "ORDER BY n.netting_date DESC, n.netting_no DESC");
    std::vector<boost::json::value> data;
    for (const auto& r : list.page(s, list_select_sql(), order, paging.limit, paging.offset)) {
        auto o = netting_row_json(r);
        // Indexes 12 and 13 are the two names list_select_sql puts after the shared columns.
        o["customer_name"] = optional_text(r, 12);
        o["supplier_name"] = optional_text(r, 13);
        data.push_back(std::move(o));
    }
    return core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total};
}

std::optional<boost::json::object> find_netting(db::Session& s, const std::string& id) {
    auto row = s.query_opt(find_netting_statement(), id);
    if (!row) return std::nullopt;
    auto o = netting_row_json(*row);
    // Index 12 is the version in this select, not the customer name it is in the list.
    o["updated_at"] = row->get<std::int64_t>(12);
    return o;
}

std::optional<StoredNetting> read_stored_netting(db::Session& s, const std::string& id) {
    // A missing row is an ordinary result here, unlike in the two reads below, so the caller
    // decides what to answer.
    auto row = s.query_opt(kReadStoredNetting, id);
    if (!row) return std::nullopt;
    return StoredNetting{row->get<std::string>(0), row->get<std::int64_t>(1), row->get<std::optional<std::string>>(2),
                         row->get<std::optional<std::string>>(3)};
}

NettingNow read_netting_now(db::Session& s, const std::string& id) {
    auto row = s.query_one(kReadNettingNow, id);
    return {row.get<std::string>(0), row.get<std::optional<std::string>>(1), row.get<std::optional<std::string>>(2)};
}

NettingVersion read_netting_version(db::Session& s, const std::string& id) {
    auto row = s.query_one(kReadNettingVersion, id);
    return {row.get<std::string>(0), row.get<std::int64_t>(1)};
}

void insert_netting(db::Session& s, const CreateDebtNettingRequest& r, const NewNetting& n) {
    // The arguments follow $1 to $11 in order. The entered amounts come from the request, while
    // the netted one comes from n, already worked out by the caller.
    s.exec(kInsertNetting, n.id, n.number, n.date, r.customer_id, r.supplier_id, r.receivable_amount, r.payable_amount,
           n.netted, r.note, n.created_by, n.now);
}

void clear_netted_amount(db::Session& s, const std::string& id) { s.exec(kClearNettedAmount, id); }

void update_netting(db::Session& s, const std::string& id, const CreateDebtNettingRequest& r, std::int64_t date,
                    double netted, std::int64_t updated_at) {
    s.exec(kUpdateNetting, id, date, r.customer_id, r.supplier_id, r.receivable_amount, r.payable_amount, netted,
           r.note, updated_at);
}

void delete_netting(db::Session& s, const std::string& id) { s.exec(kDeleteNetting, id); }

}  // namespace mervane::handlers::debt_nettings_api::queries
