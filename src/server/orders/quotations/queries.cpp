/*
 * Holds the SQL behind the quotation routes and turns its rows into JSON or small structs for the
 * handlers. Rows are read by column position, so a SELECT and the code that reads it must change
 * together. Nothing here begins or commits a transaction: the lock, the line replacement and the
 * header update of one edit hold together only because the handler passes the same transaction to
 * each. A missing row comes back as nullopt and a refused delete as a count of zero; which error
 * the client then sees is decided by the handlers.
 */
#include "orders/quotations/queries.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <iterator>
#include <string_view>

#include "people/permissions/sales_scope.hpp"
#include "platform/core/json_row_text.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::quotations_api::queries {

namespace {

std::optional<std::int64_t> quotation_opt_i64(const db::Row& r, int col) {
    return r.get<std::optional<std::int64_t>>(col);
}

// An absent number becomes an explicit JSON null, so the key is still present in the answer.
boost::json::value quotation_json_i64(std::optional<std::int64_t> v) {
    if (v) return *v;
    return nullptr;
}

// The number or note, the customer's name or code, or the code of a product
// on its lines.
const core::SearchPlace kQuotationSearch[] = {
    {{"q.quote_no", "q.note"}},
    {{"cq.name", "cq.code"}, "SELECT cq.id FROM customers cq WHERE {}", "q.customer_id = ANY({})"},
    {{"pq.code"},
     "SELECT li.quotation_id FROM quotation_items li JOIN products pq ON pq.id = li.product_id WHERE {}",
     "q.id = ANY({})",
     true},
};

// The count and the page both use this text, so they see the same rows. The LEFT JOINs keep a
// quotation that has no employee, no warehouse or no sale yet; an inner join would drop it from
// the list and from the total.
constexpr std::string_view kQuotationListFrom = " FROM quotations q JOIN customers c ON q.customer_id = c.id"
                                                " LEFT JOIN local_users u ON q.employee_id = u.id"
                                                " LEFT JOIN warehouses w ON q.warehouse_id = w.id"
                                                " LEFT JOIN sale_orders so ON q.converted_sale_id = so.id";

// The page's select over the count's FROM.
const std::string& list_select_sql() {
    // quotation_row_to_json reads these columns by number, 0 for q.id up to 19 for q.updated_at. A
    // column added in the middle shifts every later index there.
    static const std::string sql =
        fmt::format("SELECT q.id, q.quote_no, q.quote_date, q.customer_id, c.name, q.employee_id, u.full_name,"
                    " q.warehouse_id, w.name, q.valid_until, q.subtotal, q.discount_total, q.vat_total, q.total,"
                    " q.status, q.converted_sale_id, so.order_no, q.note, q.created_at, q.updated_at{}",
                    kQuotationListFrom);
    return sql;
}

// Sixteen columns take fourteen parameters: status is always written as 'open', and $14 fills both
// created_at and updated_at, so a new quotation starts with the two equal.
constexpr db::NamedStatement kInsertQuotation{
    "quotations.insert_quotation",
    "INSERT INTO quotations (id, quote_no, quote_date, customer_id, employee_id, warehouse_id, valid_until, "
    "subtotal,"
    " discount_total, vat_total, total, status, note, created_by, created_at, updated_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 'open', $12, $13, $14, $14)"};

// The column order differs from the list's: valid_until is number 7 here and 9 there, and
// updated_at comes before created_at. find_quotation follows this order.
constexpr db::NamedStatement kFindQuotation{
    "quotations.find_quotation",
    "SELECT q.id, q.quote_no, q.quote_date, q.customer_id, c.name, q.employee_id, q.warehouse_id, q.valid_until,"
    " q.subtotal, q.discount_total, q.vat_total, q.total, q.status, q.updated_at, q.created_at,"
    " q.converted_sale_id, q.note FROM quotations q JOIN customers c ON q.customer_id = c.id WHERE q.id = $1"};

// The LEFT JOIN keeps a line whose product row is not found; its code and name are then null,
// while the quantities and amounts still show.
constexpr db::NamedStatement kQuotationLines{
    "quotations.quotation_lines",
    "SELECT qi.id, qi.product_id, p.code, p.name, qi.unit, qi.quantity, qi.unit_price, qi.discount_pct,"
    " qi.discount_amount, qi.vat_pct, qi.vat_amount, qi.line_total, qi.sort_order"
    " FROM quotation_items qi LEFT JOIN products p ON p.id = qi.product_id WHERE qi.quotation_id = $1"
    " ORDER BY qi.sort_order"};

// FOR UPDATE holds the row until the surrounding transaction ends, so the status and updated_at
// checked by the edit cannot change before its own UPDATE. Outside a transaction the lock would be
// gone as soon as the statement finished.
constexpr db::NamedStatement kLockQuotation{
    "quotations.lock_quotation",
    "SELECT status, quote_no, updated_at, employee_id, warehouse_id, valid_until, note FROM quotations"
    " WHERE id = $1 FOR UPDATE"};

// The inner join gives no row when converted_sale_id is null or names no existing sale. The edit
// then still refuses a converted quotation, but without naming the sale.
constexpr db::NamedStatement kConvertedSale{
    "quotations.converted_sale",
    "SELECT so.id, so.order_no FROM quotations q JOIN sale_orders so ON so.id = q.converted_sale_id"
    " WHERE q.id = $1"};

constexpr db::NamedStatement kDeleteQuotationLines{"quotations.delete_quotation_lines",
                                                   "DELETE FROM quotation_items WHERE quotation_id = $1"};

// Null means two things here. For customer_id ($2) and quote_date ($8) COALESCE keeps the stored
// value; for employee, warehouse, valid_until and note a null is written and clears the column.
// The caller must therefore pass those four already merged with the stored row.
constexpr db::NamedStatement kUpdateQuotationWithTotals{
    "quotations.update_quotation_with_totals",
    "UPDATE quotations SET customer_id = COALESCE($2, customer_id), employee_id = $3, warehouse_id = $4,"
    " valid_until = $5, note = $6, updated_at = $7, quote_date = COALESCE($8, quote_date), subtotal = $9,"
    " discount_total = $10, vat_total = $11, total = $12 WHERE id = $1"};

// Used when the edit sends no lines: the totals are left out because the lines they were summed
// from stay as they are.
constexpr db::NamedStatement kUpdateQuotation{
    "quotations.update_quotation",
    "UPDATE quotations SET customer_id = COALESCE($2, customer_id), employee_id = $3, warehouse_id = $4,"
    " valid_until = $5, note = $6, updated_at = $7, quote_date = COALESCE($8, quote_date) WHERE id = $1"};

// The status test sits in the DELETE itself, so no conversion can slip in between a check and the
// delete. delete_own_open_statement appends " AND ..." to this text, so the WHERE clause has to
// stay last.
constexpr db::NamedStatement kDeleteOpen{"quotations.delete_open_quotation",
                                         "DELETE FROM quotations q WHERE q.id = $1 AND q.status <> 'converted'"};

// The open delete, only while the quotation is the limited caller's own ($2).
const db::NamedStatement& delete_own_open_statement() {
    // The inner format puts parameter number 2 into the scope condition, the outer one joins it to
    // the open delete. Both statics are built once, on the first call, and sql must come first
    // because the statement is made from it.
    static const std::string sql = fmt::format(
        "{} AND {}", kDeleteOpen.sql(),
        fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::quotation)), 2));
    static const db::NamedStatement statement{"quotations.delete_own_open_quotation", sql};
    return statement;
}

// Unlike kConvertedSale this returns a row for any existing quotation, converted or not. No row
// means the quotation itself is gone; a null order_no beside a set converted_sale_id makes the
// handler show the sale's id instead.
constexpr db::NamedStatement kQuotationConversion{
    "quotations.quotation_conversion", "SELECT q.quote_no, q.converted_sale_id, so.order_no FROM quotations q"
                                       " LEFT JOIN sale_orders so ON so.id = q.converted_sale_id WHERE q.id = $1"};

// The list rows as JSON, the displayed status judged at one `now` for all.
boost::json::array quotation_row_to_json(const db::Result& rows, std::int64_t now) {
    boost::json::array out;
    for (const auto& r : rows) {
        boost::json::object o;
        const auto valid_until = quotation_opt_i64(r, 9);
        o["id"] = r.get<std::string>(0);
        o["quote_no"] = r.get<std::string>(1);
        o["quote_date"] = r.get<std::int64_t>(2);
        o["customer_id"] = r.get<std::string>(3);
        o["customer_name"] = r.get<std::string>(4);
        o["employee_id"] = core::text_or_null(r, 5);
        o["employee_name"] = core::text_or_null(r, 6);
        o["warehouse_id"] = core::text_or_null(r, 7);
        o["warehouse_name"] = core::text_or_null(r, 8);
        o["valid_until"] = quotation_json_i64(valid_until);
        o["subtotal"] = r.get<double>(10);
        o["discount_total"] = r.get<double>(11);
        o["vat_total"] = r.get<double>(12);
        o["total"] = r.get<double>(13);
        o["status"] = quotation_display_status(r.get<std::string>(14), valid_until, now);
        o["converted_sale_id"] = core::text_or_null(r, 15);
        o["converted_sale_no"] = core::text_or_null(r, 16);
        o["note"] = core::text_or_null(r, 17);
        o["created_at"] = r.get<std::int64_t>(18);
        o["updated_at"] = r.get<std::int64_t>(19);
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

core::Page<boost::json::value> list_quotations(db::Session& s, const QuotationListQuery& q,
                                               const permissions::SalesScope& scope, std::int64_t now,
                                               const core::Paging& paging) {
    db::DocListQuery list("quotations.list", std::string{kQuotationListFrom});
    // search is used when it was sent, and q only when search is absent; the two are never
    // combined.
    list.search(core::TextSearch(q.search ? q.search : q.q, core::SearchMode::phrase, kQuotationSearch));
    if (q.status && !q.status->empty()) {
        // "expired" is not a stored status: both branches look for 'open' and split on valid_until
        // against the start of the day. With a day start of 1000, a valid_until of 1000 is still
        // open and 999 is expired; a null one never expires. Another status, such as "converted",
        // is compared with the column as sent.
        const std::int64_t day_start = quotation_day_start(now);
        if (*q.status == "open")
            list.where("q.status = 'open' AND (q.valid_until IS NULL OR q.valid_until >= ${})", day_start);
        else if (*q.status == "expired")
            list.where("q.status = 'open' AND q.valid_until IS NOT NULL AND q.valid_until < ${}", day_start);
        else
            list.where("q.status = ${}", *q.status);
    }
    // Both ends are inclusive: from 100 to 200 lists quotations dated exactly 100 and exactly 200.
    if (q.from) list.where("q.quote_date >= ${}", *q.from);
    if (q.to) list.where("q.quote_date <= ${}", *q.to);
    // The scope must be added before the count, or a limited caller's total would include
    // colleagues' quotations.
    scope.filter(list, permissions::SalesRecord::quotation);

    const auto total = list.count(s);
    // quote_no orders quotations that share a date, so that they do not trade places between one
    // page and the next.
    const auto rows =
        list.page(s, list_select_sql(), "ORDER BY q.quote_date DESC, q.quote_no DESC", paging.limit, paging.offset);
    auto data = quotation_row_to_json(rows, now);
    // The move iterators empty the array into the page, so data must not be read after this.
    return core::Page<boost::json::value>{
        {std::make_move_iterator(data.begin()), std::make_move_iterator(data.end())}, paging.limit, paging.page, total};
}

void insert_quotation(db::Session& s, const NewQuotation& n, const CreateQuotationRequest& body,
                      const QuotationAmounts& amounts) {
    // Date, employee and warehouse come from n, not from body: the handler has already defaulted
    // the date, turned blank ids into null and filled in a limited caller as the employee. Taking
    // them from body would undo that.
    s.exec(kInsertQuotation, n.id, n.quote_no, n.quote_date, body.customer_id, n.employee_id, n.warehouse_id,
           body.valid_until, amounts.subtotal, amounts.discount_total, amounts.vat_total, amounts.total(), body.note,
           n.created_by, n.now);
}

std::optional<boost::json::object> find_quotation(db::Session& s, const std::string& id, std::int64_t now) {
    auto h = s.query_opt(kFindQuotation, id);
    if (!h) return std::nullopt;
    // Read once for two uses: valid_until goes out as stored and also decides the displayed status
    // below.
    const auto valid_until = quotation_opt_i64(*h, 7);
    boost::json::object o;
    o["id"] = h->get<std::string>(0);
    o["quote_no"] = h->get<std::string>(1);
    o["quote_date"] = h->get<std::int64_t>(2);
    o["customer_id"] = h->get<std::string>(3);
    o["customer_name"] = h->get<std::string>(4);
    o["employee_id"] = core::text_or_null(*h, 5);
    o["warehouse_id"] = core::text_or_null(*h, 6);
    o["valid_until"] = quotation_json_i64(valid_until);
    o["subtotal"] = h->get<double>(8);
    o["discount_total"] = h->get<double>(9);
    o["vat_total"] = h->get<double>(10);
    o["total"] = h->get<double>(11);
    o["status"] = quotation_display_status(h->get<std::string>(12), valid_until, now);
    // A null timestamp goes out as 0 here, not as null.
    o["updated_at"] = quotation_opt_i64(*h, 13).value_or(0);
    o["created_at"] = quotation_opt_i64(*h, 14).value_or(0);
    o["converted_sale_id"] = core::text_or_null(*h, 15);
    o["note"] = core::text_or_null(*h, 16);
    return o;
}

// Does not check that the quotation exists: an unknown id and a quotation without lines both give
// an empty array. The handler calls find_quotation first and attaches this result as "items".
boost::json::array quotation_lines(db::Session& s, const std::string& id) {
    boost::json::array items;
    for (const auto& r : s.query(kQuotationLines, id)) {
        boost::json::object l;
        l["id"] = r.get<std::string>(0);
        l["product_id"] = r.get<std::string>(1);
        l["product_code"] = core::text_or_null(r, 2);
        l["product_name"] = core::text_or_null(r, 3);
        l["unit"] = r.get<std::string>(4);
        l["quantity"] = r.get<double>(5);
        l["unit_price"] = r.get<double>(6);
        l["discount_pct"] = r.get<double>(7);
        l["discount_amount"] = r.get<double>(8);
        l["vat_pct"] = r.get<double>(9);
        l["vat_amount"] = r.get<double>(10);
        l["line_total"] = r.get<double>(11);
        l["sort_order"] = r.get<std::int64_t>(12);
        items.push_back(std::move(l));
    }
    return items;
}

std::optional<StoredQuotation> lock_quotation(db::Session& s, const std::string& id) {
    auto row = s.query_opt(kLockQuotation, id);
    if (!row) return std::nullopt;
    // The struct is filled by position, so its member order must match the SELECT of
    // kLockQuotation; the last four may be null.
    return StoredQuotation{row->get<std::string>(0),
                           row->get<std::string>(1),
                           row->get<std::int64_t>(2),
                           row->get<std::optional<std::string>>(3),
                           row->get<std::optional<std::string>>(4),
                           row->get<std::optional<std::int64_t>>(5),
                           row->get<std::optional<std::string>>(6)};
}

std::optional<ConvertedSale> converted_sale(db::Session& s, const std::string& id) {
    auto so = s.query_opt(kConvertedSale, id);
    if (!so) return std::nullopt;
    return ConvertedSale{so->get<std::string>(0), so->get<std::string>(1)};
}

void update_quotation(db::Session& s, const std::string& id, const QuotationHeader& h) {
    s.exec(kUpdateQuotation, id, h.customer_id, h.employee_id, h.warehouse_id, h.valid_until, h.note, h.updated_at,
           h.quote_date);
}

void update_quotation_with_totals(db::Session& s, const std::string& id, const QuotationHeader& h,
                                  const QuotationAmounts& amounts) {
    // The totals must belong to the lines inserted in the same transaction, otherwise header and
    // lines would disagree after the commit.
    s.exec(kUpdateQuotationWithTotals, id, h.customer_id, h.employee_id, h.warehouse_id, h.valid_until, h.note,
           h.updated_at, h.quote_date, amounts.subtotal, amounts.discount_total, amounts.vat_total, amounts.total());
}

// Has to run before the new lines are inserted, since it removes whatever lines the quotation has
// at that moment.
void delete_quotation_lines(db::Session& s, const std::string& id) { s.exec(kDeleteQuotationLines, id); }

// Returns the number of rows deleted. Zero does not say why: the quotation may be missing,
// converted or, for a limited caller, someone else's, so the handler looks further with
// quotation_conversion. own_id() is dereferenced only when the scope is limited.
std::int64_t delete_open_quotation(db::Session& s, const std::string& id, const permissions::SalesScope& scope) {
    return scope.limited() ? s.exec(delete_own_open_statement(), id, *scope.own_id()) : s.exec(kDeleteOpen, id);
}

std::optional<QuotationConversion> quotation_conversion(db::Session& s, const std::string& id) {
    auto r = s.query_opt(kQuotationConversion, id);
    if (!r) return std::nullopt;
    return QuotationConversion{r->get<std::string>(0), r->get<std::optional<std::string>>(1),
                               r->get<std::optional<std::string>>(2)};
}

}  // namespace mervane::handlers::quotations_api::queries
