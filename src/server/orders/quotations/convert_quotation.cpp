// POST /api/quotations/:id/convert: a quotation becomes one sale order at its
// own prices. Nothing is written here: the order, its effects and the mark on
// the quotation are the one creation transaction of sale orders, whose
// conditional update of the quotation lets only one of two racing conversions
// commit.
#include <boost/json/value.hpp>

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "orders/quotations/handlers.hpp"
#include "orders/quotations/quotation_rules.hpp"
#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/sale_rules.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::quotations_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kConvertQuotationHead{
    "quotations.conversion_head",
    "SELECT quote_no, customer_id, employee_id, warehouse_id, status, valid_until FROM quotations WHERE id = $1"};
// The inner join gives no row when the quotation has no sale id or the sale itself is gone, and
// the caller has to handle that.
constexpr db::NamedStatement kConvertedSaleOfQuotation{
    "quotations.converted_sale",
    "SELECT so.id, so.order_no FROM quotations q JOIN sale_orders so ON so.id = q.converted_sale_id"
    " WHERE q.id = $1"};
// The left join keeps a line whose product row is missing, with an empty code and name and no lot
// tracking. The id breaks ties in `sort_order`, which keeps line positions stable; lot choices are
// looked up with the position as well as the line.
constexpr db::NamedStatement kConvertQuotationLines{
    "quotations.conversion_lines",
    "SELECT qi.id, qi.product_id, qi.unit, qi.quantity, qi.unit_price, qi.discount_pct, qi.discount_amount,"
    " qi.vat_pct, qi.sort_order, COALESCE(p.track_lot_serial, FALSE), COALESCE(p.code, ''),"
    " COALESCE(p.name, '') FROM quotation_items qi LEFT JOIN products p ON p.id = qi.product_id"
    " WHERE qi.quotation_id = $1 ORDER BY qi.sort_order, qi.id"};

// Gives null both for a body that is not an object and for an absent key. The pointer leads into
// `body`, so it must not outlive it.
const boost::json::value* convert_body_member(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    return o ? o->if_contains(key) : nullptr;
}

// JSON numbers arrive as one of three types, and all are accepted. Anything else, such as the text
// "500" or null, counts as not given and raises no error.
std::optional<double> convert_body_number(const boost::json::value& body, std::string_view key) {
    const auto* v = convert_body_member(body, key);
    if (!v) return std::nullopt;
    if (v->is_double()) return v->as_double();
    if (v->is_int64()) return static_cast<double>(v->as_int64());
    if (v->is_uint64()) return static_cast<double>(v->as_uint64());
    return std::nullopt;
}

std::optional<std::string> convert_body_text(const boost::json::value& body, std::string_view key) {
    const auto* v = convert_body_member(body, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

// The quotation as stored, with its lines in order.
struct ConvertedQuotation {
    std::string quote_no, customer_id;
    // Both may be missing on a stored quotation. A missing warehouse must then come from the
    // request, while a missing employee is passed on as it is.
    std::optional<std::string> employee_id, stored_warehouse;
    std::vector<ConvertLine> lines;
};

// The quotation read for its conversion, or the refusal of one the caller
// does not see, converted already, or expired without the confirmation.
ConvertedQuotation read_converted_quotation(const state::AppState& st, const std::string& user_id,
                                            const std::string& id, const boost::json::value& body,
                                            const shop_settings::ShopSettings& shop) {
    // The checks run from visibility through existence and conversion to expiry, so a caller
    // outside the scope learns nothing about the quotation's state. Lines are loaded only once all
    // of them have passed.
    ConvertedQuotation q_out;
    const auto scope = permissions::SalesScope::of(*st.pool, user_id);
    auto c = st.pool->acquire();
    // A colleague's quotation does not exist for the caller; the sale's
    // own transaction asks again under its locks.
    scope.require_sees(c, permissions::SalesRecord::quotation, id, "Báo giá không tồn tại");
    auto q = c.query_opt(kConvertQuotationHead, id);
    if (!q) throw AppError::not_found("Báo giá không tồn tại");
    q_out.quote_no = q->get<std::string>(0);
    q_out.customer_id = q->get<std::string>(1);
    q_out.employee_id = q->get<std::optional<std::string>>(2);
    q_out.stored_warehouse = q->get<std::optional<std::string>>(3);
    const auto status = q->get<std::string>(4);
    const auto valid_until = q->get<std::optional<std::int64_t>>(5);

    if (status == "converted") {
        auto so = c.query_opt(kConvertedSaleOfQuotation, id);
        // With the sale at hand, the refusal names it and links to it; without it, a plain
        // conflict still stops a second conversion.
        if (so)
            throw AppError::blocked(
                fmt::format("Báo giá đã được chuyển sang đơn bán [{}] trước đó", so->get<std::string>(1)),
                {core::new_doc_ref("sale", so->get<std::string>(0), so->get<std::string>(1))});
        throw AppError::conflict("Báo giá đã được chuyển sang đơn bán trước đó");
    }
    // Expiry is worked out from the status, the validity date and the current time, so a quotation
    // can be expired here without its stored status saying so.
    if (quotation_display_status(status, valid_until, auth::unix_now()) == "expired") {
        const std::string date = valid_until ? sales_api::fmt_date_vn(*valid_until) : std::string();
        // The shop's flag chooses between two outcomes: off, an expired quotation cannot be
        // converted at all; on, it can, once the caller confirms.
        if (!shop.on(shop_settings::Flag::quotation_expired_confirm))
            throw AppError::conflict(fmt::format(
                "Báo giá {} đã hết hạn (hiệu lực đến {}). Hãy gia hạn ngày hiệu lực của báo giá hoặc lập báo giá "
                "mới rồi mới chuyển thành đơn bán.",
                q_out.quote_no, date));
        // Only a JSON `true` confirms. A missing key, `false`, 1 or the text "true" all bring the
        // question back.
        const auto* confirm = convert_body_member(body, "confirm_expired");
        if (!confirm || !confirm->is_bool() || !confirm->as_bool())
            throw core::needs_confirm(
                "quotation_expired",
                fmt::format("Báo giá {} đã hết hạn (hiệu lực đến {}). Đơn sẽ theo ĐÚNG giá trên báo giá cũ — bấm "
                            "xác nhận để vẫn chuyển, hoặc gia hạn / lập báo giá mới nếu giá đã đổi.",
                            q_out.quote_no, date));
    }
    auto rows = c.query(kConvertQuotationLines, id);
    for (const auto& r : rows) {
        // Columns are read by position, so this block and the select list of
        // `kConvertQuotationLines` must change together.
        ConvertLine l;
        l.id = r.get<std::string>(0);
        l.product_id = r.get<std::string>(1);
        l.unit = r.get<std::string>(2);
        l.quantity = r.get<double>(3);
        l.unit_price = r.get<double>(4);
        l.discount_pct = r.get<double>(5);
        l.discount_amount = r.get<double>(6);
        l.vat_pct = r.get<double>(7);
        l.sort_order = static_cast<std::int32_t>(r.get<std::int64_t>(8));
        l.track_lot = r.get<bool>(9);
        l.product_code = r.get<std::string>(10);
        l.product_name = r.get<std::string>(11);
        q_out.lines.push_back(std::move(l));
    }
    return q_out;
}

// The sale order the quotation becomes: its warehouse, and the lots of its
// lines as the body picks them.
sales_api::CreateSaleOrderRequest conversion_order(const ConvertedQuotation& q, const boost::json::value& body) {
    // The request's warehouse comes first, then the quotation's own. Blank text counts as missing
    // in both, and with neither there is no order.
    std::string warehouse;
    if (auto w = convert_body_text(body, "warehouse_id"); w && !core::is_blank(*w))
        warehouse = *w;
    else if (q.stored_warehouse && !core::is_blank(*q.stored_warehouse))
        warehouse = *q.stored_warehouse;
    else
        throw AppError::bad_request("Cần chọn kho xuất hàng");
    if (q.lines.empty()) throw AppError::bad_request("Báo giá không có dòng nào để chuyển");

    // `splits[i]` belongs to `q.lines[i]`; the loops below rely on the two lists keeping the same
    // length and order.
    std::vector<std::vector<LotPart>> splits;
    splits.reserve(q.lines.size());
    for (std::size_t i = 0; i < q.lines.size(); ++i) splits.push_back(conversion_lot_split(body, q.lines[i], i));
    std::string missing;
    for (std::size_t i = 0; i < q.lines.size(); ++i) {
        const auto& l = q.lines[i];
        // A line passes if its product is not tracked by lot, if it has its own split, or if the
        // body picks a lot for the product as a whole. The others are collected, so one refusal
        // names every line still lacking a lot.
        if (!l.track_lot || !splits[i].empty() || conversion_product_lot(body, l.product_id)) continue;
        if (!missing.empty()) missing += ", ";
        missing += l.product_code + " - " + l.product_name;
    }
    if (!missing.empty())
        throw AppError::bad_request(fmt::format("Báo giá {} có hàng theo dõi theo lô chưa chọn lô: {}. Hãy chọn lô khi "
                                                "chuyển, hoặc lập đơn bán từ màn Bán hàng để chọn lô.",
                                                q.quote_no, missing));

    sales_api::CreateSaleOrderRequest order;
    order.customer_id = q.customer_id;
    order.employee_id = q.employee_id;
    order.warehouse_id = warehouse;
    for (std::size_t i = 0; i < q.lines.size(); ++i) {
        // One quotation line can become several order items when its quantity is split over lots,
        // so the order may have more items than the quotation has lines.
        auto items =
            conversion_items(q.lines[i], splits[i], conversion_product_lot(body, q.lines[i].product_id), warehouse);
        for (auto& it : items) order.items.push_back(std::move(it));
    }
    order.note = "Chuyển từ báo giá " + q.quote_no;
    // Left empty when the body has no usable number, which keeps "not stated" distinct from a
    // payment of 0.
    order.paid = convert_body_number(body, "paid");
    order.payment_account_id = convert_body_text(body, "payment_account_id");
    return order;
}

}  // namespace

// Reads and checks the quotation, turns it into an order request, and hands that to the sale
// creation. The first two steps only read, so a refusal from either leaves nothing to undo.
http::Response convert_quotation(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const boost::json::value body = http::json_value_body(req);
    // The shop's settings, read once for the conversion and the sale it saves.
    const auto shop = shop_settings::ShopSettings::read(*st.pool);
    const ConvertedQuotation q = read_converted_quotation(st, user.id(), id, body, shop);
    auto order = conversion_order(q, body);
    const auto flags = sales_api::read_sale_confirm_flags(body);
    // The order is moved into the call and is not used afterwards; the answer takes its id and
    // number from `created`.
    const auto created = sales_api::create_sale_order_tx(st, shop, user.id(), std::move(order), flags, id, false);

    boost::json::object answer;
    answer["data"] = boost::json::object{{"sale_order_id", created.id}, {"order_no", created.order_no}};
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::quotations_api
