// Saving a stock disposal: goods written off one warehouse and lot at their
// current average cost. An update gives the old lines' stock back (its
// movements removed, the balances rebuilt from the ledger) and posts the new
// lines as if new, all under the stock locks of every key it touches.
#include "handlers/stock_disposals/disposal_save.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <set>
#include <unordered_map>

#include "app_settings/shop_settings.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/stock_key.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "cost_mode/on_hand_cost.hpp"
#include "cost_replay/stock_recompute.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "documents/document_write.hpp"
#include "documents/stock_ledger.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "doc_tables/doc_tables.hpp"
#include "handlers/stock_disposals/stock_doc_lines.hpp"
#include "handlers/stock_disposals/stock_doc_write.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/permission_checks.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_checks/stock_labels.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::stock_disposals_api {

using core::AppError;
using stock_checks::LotKey;

namespace {

// One request line after its places, unit and cost are settled, held until the header row is
// written. Its quantity and unit cost are per base unit; the unit is only the name the user
// entered.
struct PreparedDisposalLine {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;  // trimmed, none when blank
    std::optional<std::string> unit;  // trimmed, none when blank
    double base_qty = 0;
    double unit_cost = 0;
    double line_cost = 0;
};

}  // namespace

// The order of the steps matters. Request and catalogue checks come before the write begins;
// balances and costs are then read through the write's own transaction, after any old lines are
// taken back and before anything new is posted.
boost::json::object save_stock_disposal(db::Pool& pool, const std::string& user_id,
                                        const std::optional<DisposalEditTarget>& target, CreateDisposalRequest req) {
    const StockDocKind& kind = kDisposalDocKind;
    if (req.items.empty()) throw AppError::bad_request("Phiếu xuất huỷ phải có ít nhất 1 dòng");
    // NaN compares false with everything, so the finite test is needed beside the comparison with
    // 0.
    for (const auto& l : req.items)
        if (!std::isfinite(l.quantity) || l.quantity <= 0)
            throw AppError::bad_request("Số lượng xuất huỷ mỗi dòng phải lớn hơn 0");
    // These inputs point at strings inside req.items, so the items must stay unchanged while they
    // are in use.
    std::vector<StockDocPlaceInput> place_inputs;
    for (const auto& l : req.items) place_inputs.push_back({&l.warehouse_id, &l.lot_serial});
    // The resulting warehouses and lots run beside req.items and are read by the same index
    // throughout.
    const StockDocPlaces places = stock_doc_places(kind, req.warehouse_id, place_inputs);
    const auto& line_wh = places.warehouses;
    const auto& lots = places.lots;
    std::vector<StockDocLine> check_lines;
    for (const auto& l : req.items) check_lines.push_back({l.product_id, l.quantity, l.unit});
    check_stock_doc_catalogue(pool, check_lines, lots, "Sản phẩm trên phiếu xuất huỷ không tồn tại", "xuất huỷ");
    const std::int64_t now = auth::unix_now();

    // The id is settled here for creation and update alike, so later steps use it without asking
    // which case this is.
    const auto dates = stock_doc_dates(pool, user_id, kind,
                                       target ? std::optional<std::string>(target->id) : std::nullopt,
                                       req.disposal_date, now);
    const std::int64_t date = dates.date;
    const std::string& id = dates.id;
    const bool allow_negative = dates.shop.on(app_settings::Flag::allow_negative_stock);
    const bool show_cost = permissions::can_view_finance(pool, user_id);

    // Several lines may draw on the same product, warehouse and lot, so the demand is summed per
    // key. With 10 on hand, lines of 6 and 5 would each pass alone, but their total of 11 is
    // refused.
    std::unordered_map<LotKey, double> requested;
    std::vector<LotKey> line_keys;
    std::vector<double> base_qty;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        // The line's quantity goes into the call, so the result is the whole base quantity and not
        // a bare factor: 2 boxes of 12 give 24.
        base_qty.push_back(db::unit_factor_or_one(pool, l.product_id, l.unit.value_or(""), l.quantity));
        line_keys.push_back(LotKey{l.product_id, line_wh[i], core::lot_text(lots[i])});
        requested[line_keys.back()] += base_qty.back();
    }

    auto write = begin_stock_doc_write(pool, kind, target, dates, line_keys);
    db::Tx& tx = write.doc.tx();
    std::string number;
    // An update keeps its stored number and returns its old stock before any balance is read. If
    // 10 remain after this document took 4, the new lines are checked against 14.
    if (target) {
        number = tx.query_one("SELECT disposal_no FROM stock_disposals WHERE id = $1", id).get<std::string>(0);
        take_back_stored_lines(write, kind, id);
    }

    std::vector<PreparedDisposalLine> prepared;
    double total = 0;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        const LotKey key{l.product_id, line_wh[i], core::lot_text(lots[i])};
        // A NULL lot and an empty one match as the same stock, and a key with no inventory rows
        // counts as 0. Nothing is posted during this loop, so lines sharing a key all see the same
        // balance.
        const double on_hand = tx.query_one("SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory WHERE"
                                            " product_id = $1 AND warehouse_id = $2 AND COALESCE(lot_serial,'') = $3",
                                            key.product_id, key.warehouse_id, key.lot)
                                   .get<double>(0);
        const double want = requested.at(key);
        // The 1e-9 margin lets a line empty the stock exactly despite rounding in the sums. The
        // key's whole demand is compared, so the first line of a short key already triggers the
        // refusal.
        if (!allow_negative && want > on_hand + 1e-9) {
            const auto label = stock_checks::product_label(tx, l.product_id);
            throw AppError::bad_request("Kho " + stock_checks::warehouse_label(tx, line_wh[i]) + " không đủ tồn hàng " +
                                        label.code + " – " + label.name + (lots[i] ? " lô " + *lots[i] : "") +
                                        " (còn " + core::format_quantity(on_hand) + " " + label.unit + ", xuất " +
                                        core::format_quantity(want) + " " + label.unit +
                                        "). Bật 'Cho phép tồn kho âm' trong Cài đặt nếu muốn.");
        }
        PreparedDisposalLine p;
        p.product_id = l.product_id;
        p.warehouse_id = line_wh[i];
        p.lot = lots[i];
        if (l.unit && !core::trim_unicode_space(*l.unit).empty())
            p.unit = std::string(core::trim_unicode_space(*l.unit));
        p.base_qty = base_qty[i];
        // The cost is read after the old lines are taken back, so an update is valued at the
        // present average and not at the cost stored before.
        p.unit_cost = cost_mode::on_hand_avg_cost(tx, l.product_id, line_wh[i], lots[i]);
        p.line_cost = p.unit_cost * p.base_qty;
        total += p.line_cost;
        prepared.push_back(std::move(p));
    }

    if (target) {
        // The stamp rises with every update, even for two in the same second: if the stored value
        // and now are both 1000, it becomes 1001. The creation time stands in when the document
        // was never updated.
        tx.exec("UPDATE stock_disposals SET disposal_date = $2, warehouse_id = $3, reason = $4, total_cost = $5,"
                " note = $6, updated_at = GREATEST($7, COALESCE(updated_at, created_at) + 1) WHERE id = $1",
                id, date, places.doc_warehouse, req.reason, total, req.note, now);
    } else {
        // A number is allocated only once every line has passed the stock check, so a refused
        // disposal never gets this far. The month comes from the document date together with the
        // current time.
        number = doc_numbers::allocate_doc_no(tx, doc_numbers::kStockDisposalNumbers,
                                                       doc_numbers::numbering_month(date, now));
        tx.exec("INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, reason, total_cost, note,"
                " created_by, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)",
                id, number, date, places.doc_warehouse, req.reason, total, req.note, user_id, now);
    }
    std::vector<documents::stock_ledger::Movement> movements;
    for (const auto& p : prepared) {
        // The quantity stored is the base quantity, even when the unit beside it names a larger
        // one, so it must not be multiplied by the unit's factor again.
        tx.exec("INSERT INTO stock_disposal_items (id, disposal_id, product_id, quantity, unit_cost, line_cost,"
                " lot_serial, warehouse_id, unit) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)",
                core::new_ulid(), id, p.product_id, p.base_qty, p.unit_cost, p.line_cost, p.lot, p.warehouse_id,
                p.unit);
        // The false marks the movement as outbound; the quantity itself stays positive. The same
        // unit cost goes to the item row and the movement, which keeps the two in agreement.
        movements.push_back({p.product_id, p.warehouse_id, p.lot, false, p.base_qty, p.unit_cost, std::nullopt});
    }
    // All movements are posted in one call, under the document's id and the same timestamp as the
    // save.
    write.doc.post_stock({"disposal", id, now, std::nullopt}, movements);
    // This must follow the posting, since it closes the write and is told whether stock may go
    // negative.
    finish_stock_doc_write(write, kind, target.has_value(), allow_negative);

    boost::json::object data;
    data["disposal_no"] = number;
    data["id"] = id;
    // The total is withheld as null from a user without finance permission, and also when it is
    // not finite. The stored document carries the computed total either way.
    if (show_cost && std::isfinite(total)) data["total_cost"] = total;
    else data["total_cost"] = nullptr;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_disposals_api
