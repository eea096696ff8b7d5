/*
 * Switches the cost scope and recosts the ledger in one transaction. The old scope is read only
 * after the ledger-wide lock is held, then the new one is stored, the stock keys are collected,
 * and each is recomputed before the single commit.
 */
#include "stock/cost_scope/scope_switch.hpp"

#include <string>
#include <vector>

#include "write_kit/document_write.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/stock_recompute.hpp"

namespace mervane::cost_scope {

namespace {

constexpr db::NamedStatement kSaveCostScope{
    "cost_mode.save_cost_scope", "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, $2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = $1, updated_at = $2"};
// Keys come from the movements, not from the stock rows. A null lot and an empty one fold into one
// key.
constexpr db::NamedStatement kStockedKeys{
    "cost_mode.stocked_keys",
    "SELECT DISTINCT product_id, warehouse_id, COALESCE(lot_serial, '') FROM inventory_movements"};

}  // namespace

void resync_inventory(db::Pool& pool, std::string_view new_scope_text, std::int64_t now) {
    // The whole ledger: every stock writer reads the scope under the
    // shared key, so none runs on the old scope while this one switches.
    auto w = write_kit::begin_document_write(pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    const bool was_company = shop_settings::company_cost_scope(tx);
    const bool to_company = shop_settings::is_company_scope_text(new_scope_text);
    // Only the kind of scope is compared, so another spelling of the same scope is not stored and
    // nothing is recosted.
    if (was_company == to_company) {
        w.commit();
        return;
    }
    // The recompute below is passed no scope, so the new setting has to be in the transaction
    // before the loop starts.
    tx.exec(kSaveCostScope, std::string(new_scope_text), now);
    struct ScopeKey {
        std::string product, warehouse, lot;
    };
    // The keys are copied out first, so the recomputes do not run on the transaction while its
    // result is still being read.
    std::vector<ScopeKey> keys;
    try {
        auto rows = tx.query(kStockedKeys);
        for (const auto& r : rows)
            keys.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)});
    } catch (...) {
        core::rethrow_with_context("resync_inventory: đọc khoá");
    }
    for (const auto& k : keys) {
        std::optional<std::string_view> lot;
        // Turns the empty text of the query back into no lot.
        if (!k.lot.empty()) lot = k.lot;
        cost_replay::recompute_stock_cost(tx, k.product, k.warehouse, lot);
    }
    w.commit();
}

}  // namespace mervane::cost_scope
