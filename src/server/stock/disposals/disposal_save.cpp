// Saving a stock disposal: goods written off one warehouse and lot at their
// current average cost. An update gives the old lines' stock back (its
// movements removed, the balances rebuilt from the ledger) and posts the new
// lines as if new, all under the stock locks of every key it touches.
#include "stock/disposals/disposal_save.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>

#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "stock/disposals/disposal_plan.hpp"
#include "stock/disposals/disposal_reads.hpp"
#include "stock/disposals/stock_doc_reads.hpp"
#include "stock/disposals/stock_doc_write.hpp"

namespace mervane::handlers::stock_disposals_api {

using checks::LotKey;
using core::AppError;

namespace {

// The new updated_at is at least one above the last stamp, so it rises on every edit even within
// one clock second or after the clock steps back: a stored 1000 with now 1000 gives 1001, with now
// 1005 gives 1005. The number, creator and creation time are left out of the SET list and stay as
// first stored.
constexpr db::NamedStatement kUpdateDisposal{
    "stock_disposals.update",
    "UPDATE stock_disposals SET disposal_date = $2, warehouse_id = $3, reason = $4, total_cost = $5,"
    " note = $6, updated_at = GREATEST($7, COALESCE(updated_at, created_at) + 1) WHERE id = $1"};
constexpr db::NamedStatement kInsertDisposal{
    "stock_disposals.insert",
    "INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, reason, total_cost, note,"
    " created_by, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)"};
// One statement inserts every line: unnest turns the eight arrays into rows, while $2 gives each
// row the same disposal id. The arrays must have equal length, since unnest fills a shorter one
// with NULLs. The ordinality column feeds the rows in the order of the plan.
constexpr db::NamedStatement kInsertDisposalLines{
    "stock_disposals.insert_lines",
    "INSERT INTO stock_disposal_items (id, disposal_id, product_id, quantity, unit_cost, line_cost, lot_serial,"
    " warehouse_id, unit) SELECT x.i, $2, x.p, x.q, x.c, x.t, NULLIF(x.l, ''), x.w, NULLIF(x.u, '')"
    " FROM unnest($1::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[], $7::text[], $8::text[],"
    " $9::text[]) WITH ORDINALITY AS x(i, p, q, c, t, l, w, u, n) ORDER BY x.n"};

// The header, the lines and their movements of a decided disposal; answers
// its number.
std::string write_disposal(StockDocWrite& write, const std::string& id, const DisposalContext& ctx,
                           const DisposalPlan& plan, const CreateDisposalRequest& req, const StockDocPlaces& places,
                           const StockDocDates& dates, std::int64_t now) {
    db::Tx& tx = write.doc.tx();
    std::string number;
    // A stored number in the context, not a flag from the caller, decides between updating the
    // header and inserting one; an update therefore keeps its number and allocates none.
    if (ctx.stored_number) {
        number = *ctx.stored_number;
        tx.exec(kUpdateDisposal, id, dates.date, places.doc_warehouse, req.reason, plan.total, req.note, now);
    } else {
        // The number is allocated on the same transaction as the insert that uses it, and its
        // month is worked out from the document's date together with the current time.
        number = numbering::allocate_doc_no(tx, numbering::kStockDisposalNumbers,
                                            numbering::numbering_month(dates.date, now));
        tx.exec(kInsertDisposal, id, number, dates.date, places.doc_warehouse, req.reason, plan.total, req.note,
                dates.user_id, now);
    }
    // Parallel columns for the insert: index i in each vector describes the same line, so every
    // pass of the loop must push to all eight.
    std::vector<std::string> ids, products, lots, warehouses, units;
    std::vector<double> qty, unit_cost, line_cost;
    for (const auto& p : plan.lines) {
        // Lines get fresh ids on an update too, so a line id does not survive an edit of its
        // disposal.
        ids.push_back(core::new_ulid());
        products.push_back(p.product_id);
        qty.push_back(p.base_qty);
        unit_cost.push_back(p.unit_cost);
        line_cost.push_back(p.line_cost);
        lots.push_back(p.lot.value_or(""));
        warehouses.push_back(p.warehouse_id);
        units.push_back(p.unit.value_or(""));
    }
    // A lot and a unit are never blank once planned: '' stands for none.
    tx.exec(kInsertDisposalLines, ids, id, products, qty, unit_cost, line_cost, lots, warehouses, units);
    // The ledger takes its entries from the plan's own movements, not from the columns above, so
    // both must come from the same plan.
    write.doc.post_stock({"disposal", id, now, std::nullopt}, plan.movements);
    return number;
}

}  // namespace

boost::json::object save_stock_disposal(db::Pool& pool, const std::string& user_id,
                                        const std::optional<DisposalEditTarget>& target, CreateDisposalRequest req) {
    const StockDocKind& kind = kDisposalDocKind;
    if (req.items.empty()) throw AppError::bad_request("Phiếu xuất huỷ phải có ít nhất 1 dòng");
    // The finite test is needed beside the comparison because NaN <= 0 is false: without it a NaN
    // quantity would pass.
    for (const auto& l : req.items)
        if (!std::isfinite(l.quantity) || l.quantity <= 0)
            throw AppError::bad_request("Số lượng xuất huỷ mỗi dòng phải lớn hơn 0");
    // These inputs hold pointers into req.items, so the vector must not grow or be moved from
    // while they are in use.
    std::vector<StockDocPlaceInput> place_inputs;
    for (const auto& l : req.items) place_inputs.push_back({&l.warehouse_id, &l.lot_serial});
    const StockDocPlaces places = stock_doc_places(kind.no_warehouse, req.warehouse_id, place_inputs);
    std::vector<StockDocLine> check_lines;
    for (const auto& l : req.items) check_lines.push_back({l.product_id, l.quantity, l.unit});
    // The lambda limits the connection's life to this one read, so it is gone before the later
    // calls that use the pool themselves.
    StockDocCatalogue catalogue = [&] {
        auto c = pool.acquire();
        return read_stock_doc_catalogue(c, check_lines);
    }();
    check_stock_doc_catalogue(catalogue, check_lines, places.lots, "Sản phẩm trên phiếu xuất huỷ không tồn tại",
                              "xuất huỷ");
    // One clock reading serves the default date, the number's month, the header's stamps and the
    // movements, so they cannot disagree within a save.
    const std::int64_t now = auth::unix_now();

    // Settles the id as well as the date: the target's id on an update, a new one on a creation.
    // Everything below uses dates.id and need not tell the two apart.
    const auto dates = stock_doc_dates(
        pool, user_id, kind, target ? std::optional<std::string>(target->id) : std::nullopt, req.disposal_date, now);
    const bool allow_negative = dates.shop.on(shop_settings::Flag::allow_negative_stock);
    // Looked up before the write begins, so this pool query does not run while the stock locks are
    // held.
    const bool show_cost = permissions::can_view_finance(pool, user_id);
    // Key i belongs to item i: places.warehouses and places.lots are read by the item's own index,
    // so the three lists must keep one order.
    std::vector<LotKey> line_keys;
    for (std::size_t i = 0; i < req.items.size(); ++i)
        line_keys.push_back(LotKey{req.items[i].product_id, places.warehouses[i], core::lot_text(places.lots[i])});

    auto write = begin_stock_doc_write(pool, kind, target, dates, line_keys, places.doc_warehouse);
    // This comes after the locks and before the context is loaded, so the plan starts from stock
    // that has the old lines back. With 10 in stock, a stored disposal of 4 leaves 6; editing it
    // to 8 must be judged against 10, leaving 2, and not against 6.
    if (target) take_back_stored_lines(write, kind, dates.id);
    // The catalogue is moved into the context here and must not be read from the local variable
    // afterwards.
    const auto ctx = load_disposal_context(write.doc.tx(), req, places, std::move(catalogue), allow_negative,
                                           target ? std::optional<std::string>(dates.id) : std::nullopt);
    const DisposalPlan plan = plan_disposal(req, places, ctx);
    const std::string number = write_disposal(write, dates.id, ctx, plan, req, places, dates, now);
    // Runs once the new movements are posted, as the negative-stock setting it receives concerns
    // the result of the whole edit. The answer is built only after it returns.
    finish_stock_doc_write(write, kind, target.has_value(), allow_negative);

    boost::json::object data;
    data["disposal_no"] = number;
    data["id"] = dates.id;
    // A null total has two causes: the caller lacks the finance right, or the sum is not finite,
    // which JSON has no number for.
    if (show_cost && std::isfinite(plan.total))
        data["total_cost"] = plan.total;
    else
        data["total_cost"] = nullptr;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_disposals_api
