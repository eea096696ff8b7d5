#include "migrations/composed_twins/composed_twins.hpp"

#include <optional>
#include <string>
#include <vector>

#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"
#include "engines/cost_replay/stock_recompute.hpp"

namespace mervane::composed_twins {

std::vector<std::string> join_composed_twins(db::Tx& tx, std::int64_t /*now*/) {
    tx.exec_script(migrations::migration_sql("composed_twins.sql"));
    std::vector<std::string> done;
    for (auto row : tx.query("SELECT detail FROM composed_twins_report ORDER BY seq")) {
        done.push_back(row.get<std::string>(0));
        migrations::migration_log()->info("Tách/gộp hai cách viết một tên: {}", done.back());
    }
    std::vector<std::string> products;
    for (auto row : tx.query("SELECT product_id FROM composed_twins_products ORDER BY product_id"))
        products.push_back(row.get<std::string>(0));
    // Under the stock rows' key the merged lots hold one ledger now; the
    // rows the two spellings kept are replaced by its replay, and a row that
    // no movement feeds goes.
    if (!products.empty()) cost_replay::rebuild_inventory_from_movements(tx, products);
    return done;
}

}  // namespace mervane::composed_twins
