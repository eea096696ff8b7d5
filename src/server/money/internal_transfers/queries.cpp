/*
 * Holds the SQL behind the internal transfer list, detail, insert, update and delete. List and
 * detail share one select and one row-to-JSON mapping that read columns by position, so the
 * select, the mapping and the index of the version must change together. The version a detail
 * shows is updated_at, or created_at for a transfer not yet edited, and each update moves it
 * forward.
 */
#include "money/internal_transfers/queries.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::internal_transfers_api::queries {

namespace {

// Pairs the sort names of a request with aliased columns. The `it` alias must match the FROM
// clause of the list.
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

// The list's select for one id.
const db::NamedStatement& find_transfer_statement() {
    // Both objects are static: the text is joined once, on the first call, and stays alive as long
    // as the statement made from it.
    static const std::string sql = std::string(kInternalTransferSelect) + " WHERE it.id = $1";
    static const db::NamedStatement statement{"internal_transfers.find_transfer", sql};
    return statement;
}

// updated_at is not named here; until an edit sets it, the select's COALESCE answers created_at as
// the version.
constexpr db::NamedStatement kInsertTransfer{
    "internal_transfers.insert_transfer",
    "INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount,"
    " description, created_by, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)"};

// The version grows even when the clock does not: with 1000 stored and a `now` of 990 it becomes
// 1001, with a `now` of 2000 it becomes 2000. Note that the id is $6 and `now` is $7, although $7
// comes first in the text. The number, creator and creation time stay as inserted.
constexpr db::NamedStatement kUpdateTransfer{
    "internal_transfers.update_transfer",
    "UPDATE internal_transfers SET transfer_date = $1, from_account_id = $2, to_account_id = $3, amount = $4,"
    " description = $5, updated_at = GREATEST($7, COALESCE(updated_at, created_at) + 1) WHERE id = $6"};

constexpr db::NamedStatement kDeleteTransfer{"internal_transfers.delete_transfer",
                                             "DELETE FROM internal_transfers WHERE id = $1"};

// Maps columns 0 to 10 of kInternalTransferSelect. Column 11, the version, is left to
// find_transfer, so list rows carry no updated_at.
boost::json::object internal_transfer_json(const db::Row& r) {
    boost::json::object o;
    o["id"] = r.get<std::string>(0);
    o["transfer_no"] = r.get<std::string>(1);
    o["transfer_date"] = r.get<std::int64_t>(2);
    o["from_account_id"] = r.get<std::string>(3);
    o["to_account_id"] = r.get<std::string>(4);
    const double amount = r.get<double>(5);
    // JSON has no NaN or infinity, so such an amount is answered as null.
    if (std::isfinite(amount))
        o["amount"] = amount;
    else
        o["amount"] = nullptr;
    // A NULL column becomes JSON null. The account names can be NULL through the LEFT JOINs, which
    // keep a transfer whose account row is not found.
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

}  // namespace

core::Page<boost::json::value> list_transfers(db::Session& s, const InternalTransferListQuery& q,
                                              const core::Paging& paging) {
    // These joins repeat those of kInternalTransferSelect, because the filters and the search
    // below use the aliases it, fa and ta in the count as well as in the page. Change both texts
    // together.
    db::DocListQuery list("internal_transfers.list",
                          " FROM internal_transfers it LEFT JOIN accounts fa ON it.from_account_id = fa.id"
                          " LEFT JOIN accounts ta ON it.to_account_id = ta.id");
    // An account matches on either side of the transfer. The test is for presence, not content, so
    // an empty account_id still filters.
    if (q.account_id) list.where("(it.from_account_id = ${0} OR it.to_account_id = ${0})", *q.account_id);
    // Both date limits are inclusive.
    if (q.from_date) list.where("it.transfer_date >= ${}", *q.from_date);
    if (q.to_date) list.where("it.transfer_date <= ${}", *q.to_date);
    const core::SearchPlace places[] = {{{"it.transfer_no", "fa.name", "ta.name", "it.description"}}};
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, places));
    // The total counts the filtered rows over all pages, which is why it does not depend on limit
    // or offset. It is a separate statement from the page.
    const auto total = list.count(s);
    // The default order puts the newest date first and uses the number to order transfers of the
    // same day.
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kInternalTransferSortColumns,
                                                   "ORDER BY it.transfer_date DESC, it.transfer_no DESC");
    std::vector<boost::json::value> data;
    for (const auto& r : list.page(s, kInternalTransferSelect, order, paging.limit, paging.offset))
        data.push_back(internal_transfer_json(r));
    return core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total};
}

std::optional<boost::json::object> find_transfer(db::Session& s, const std::string& id) {
    auto row = s.query_opt(find_transfer_statement(), id);
    if (!row) return std::nullopt;
    auto o = internal_transfer_json(*row);
    // Index 11 is the COALESCE at the end of the select; a column added before it shifts this
    // index.
    o["updated_at"] = row->get<std::int64_t>(11);
    return o;
}

void insert_transfer(db::Session& s, const CreateInternalTransferRequest& req, const NewTransfer& t) {
    s.exec(kInsertTransfer, t.id, t.number, t.date, req.from_account_id, req.to_account_id, req.amount, req.description,
           t.created_by, t.now);
}

void update_transfer(db::Session& s, const std::string& id, const CreateInternalTransferRequest& req, std::int64_t date,
                     std::int64_t now) {
    // The arguments follow $1 to $7, with id before now, and not the order of this function's
    // parameters.
    s.exec(kUpdateTransfer, date, req.from_account_id, req.to_account_id, req.amount, req.description, id, now);
}

std::int64_t delete_transfer(db::Session& s, const std::string& id) { return s.exec(kDeleteTransfer, id); }

}  // namespace mervane::handlers::internal_transfers_api::queries
