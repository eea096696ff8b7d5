// The repair tool for orders whose stored totals drifted from their returns:
// a preview beside the stored figures, and an apply of the orders the owner
// picked, each with its audit row, all or nothing.
#include "ops/vat_repair/routes.hpp"

#include <algorithm>
#include <set>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "ops/vat_repair/order_totals.hpp"
#include "ops/vat_repair/queries.hpp"
#include "people/audit/audit_writer.hpp"
#include "people/route_table/route_call.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::vat_repair_api {

using core::AppError;
namespace repair = mervane::vat_repair;

struct VatRepairApplyRequest {
    std::vector<std::string> sale_order_ids;
    std::vector<std::string> purchase_order_ids;
};
MERVANE_RECORD(VatRepairApplyRequest, (sale_order_ids, purchase_order_ids))
constexpr core::MemberRule mervane_member_rule(const VatRepairApplyRequest*, std::string_view) {
    return core::MemberRule{.alias = {}, .defaulted = true, .may_end_array = true};
}

struct VatRepairPreview {
    std::vector<repair::VatRepairRow> data;
};
MERVANE_RECORD(VatRepairPreview, (data))
struct VatRepairApplied {
    std::vector<repair::VatRepairRow> fixed;
    std::size_t fixed_count = 0;
    std::vector<std::string> skipped_locked;
    std::vector<std::string> unchanged;
    std::vector<std::string> not_found;
};
MERVANE_RECORD(VatRepairApplied, (fixed, fixed_count, skipped_locked, unchanged, not_found))
struct VatRepairAppliedAnswer {
    VatRepairApplied data;
};
MERVANE_RECORD(VatRepairAppliedAnswer, (data))

namespace {

std::optional<repair::VatRepairDiff> vat_recompute(db::Session& s, std::string_view kind, const std::string& id,
                                                   bool lock) {
    return kind == "sale" ? repair::recompute_sale_order_totals(s, id, lock)
                          : repair::recompute_purchase_order_totals(s, id, lock);
}

// A repaired order's new remaining is its partner's debt: the partners'
// money keys come before the order rows, in the one lock order, so a receipt
// or a credit check of the same partner sees the debt before or after the
// repair, never half of it. An order moved to another partner in between is
// still held by its row lock.
write_kit::DocLocks partner_locks(db::Pool& pool, const std::vector<std::string>& sale_ids,
                                  const std::vector<std::string>& purchase_ids) {
    write_kit::DocLocks locks;
    auto c = pool.acquire();
    locks.customers = queries::sale_order_customers(c, sale_ids);
    locks.suppliers = queries::purchase_order_suppliers(c, purchase_ids);
    return locks;
}

// GET /api/tools/vat-repair/preview
http::Response vat_repair_preview(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    repair::vat_repair_check_role(pool, user.id());
    const auto candidates = [&] {
        auto c = pool.acquire();
        return queries::orders_with_returns(c);
    }();
    std::vector<repair::VatRepairDiff> kept;
    {
        // Read only: the transaction is always rolled back.
        auto tx = pool.begin();
        for (const auto& [kind, id] : candidates)
            if (auto d = vat_recompute(tx, kind, id, false); d && repair::vat_repair_differs(*d))
                kept.push_back(std::move(*d));
        tx.rollback();
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return std::tie(a.kind, a.order_date, a.doc_no) < std::tie(b.kind, b.order_date, b.doc_no);
    });
    VatRepairPreview answer;
    auto c = pool.acquire();
    for (const auto& d : kept)
        answer.data.push_back(repair::vat_repair_diff_row(d, repair::vat_repair_period_closed(c, d.order_date)));
    return http::json_response(answer);
}

// POST /api/tools/vat-repair/apply
http::Response vat_repair_apply(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    repair::vat_repair_check_role(pool, user.id());
    const auto body = http::json_body<VatRepairApplyRequest>(req);
    if (body.sale_order_ids.empty() && body.purchase_order_ids.empty())
        throw AppError::bad_request("Chưa chọn đơn nào để sửa");
    const std::int64_t now = auth::unix_now();
    std::vector<std::pair<std::string, std::string>> work;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& id : body.sale_order_ids)
        if (seen.emplace("sale", id).second) work.emplace_back("sale", id);
    for (const auto& id : body.purchase_order_ids)
        if (seen.emplace("purchase", id).second) work.emplace_back("purchase", id);

    // Each repaired order's audit row names the route.
    const auto route = route_table::route_call(req);
    VatRepairApplied out;
    auto w =
        write_kit::begin_document_write(pool, partner_locks(pool, body.sale_order_ids, body.purchase_order_ids), {});
    db::Tx& tx = w.tx();
    for (const auto& [kind, id] : work) {
        // Locked to the commit: a document write to the order waits, and a
        // second apply recomputes after this one and finds it unchanged.
        auto d = vat_recompute(tx, kind, id, true);
        if (!d) {
            out.not_found.push_back(id);
            continue;
        }
        if (d->return_count == 0 || !repair::vat_repair_differs(*d)) {
            out.unchanged.push_back(d->doc_no);
            continue;
        }
        // On this transaction's own connection: a check on a second pooled
        // connection per order could drain the pool under parallel applies.
        if (repair::vat_repair_period_closed(tx, d->order_date)) {
            out.skipped_locked.push_back(d->doc_no);
            continue;
        }
        if (kind == "sale")
            queries::write_sale_order_totals(tx, id, *d, now);
        else
            queries::write_purchase_order_totals(tx, id, *d, now);
        mervane::audit::write_audit_log(tx, user.id(), route.method, route.path, kind == "sale" ? "Đơn bán" : "Đơn mua",
                                        id, d->doc_no, repair::vat_repair_summary(*d), "update");
        out.fixed.push_back(repair::vat_repair_diff_row(*d, false));
    }
    w.commit();
    out.fixed_count = out.fixed.size();
    return http::json_response(VatRepairAppliedAnswer{std::move(out)});
}

}  // namespace

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "owner's tools", {
                             {"GET", "/api/tools/vat-repair/preview", "vat_repair_preview", vat_repair_preview,
                              route_table::need::open_read, route_table::Work::tool},
                             {"POST", "/api/tools/vat-repair/apply", "vat_repair_apply", vat_repair_apply,
                              route_table::need::own_check, route_table::Work::tool},
                         });
}

}  // namespace mervane::handlers::vat_repair_api
