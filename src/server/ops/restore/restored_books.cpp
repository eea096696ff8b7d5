#include "ops/restore/restored_books.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <chrono>

#include "auth/password_hash.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/mark_check.hpp"
#include "engines/cost_replay/run_rebuild.hpp"

namespace mervane::restore {

namespace {

std::shared_ptr<spdlog::logger> restored_books_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

// The movements a replay of the restore holds in memory at most: the stock
// rebuild's runs are read ahead, so a run is a share of them; a month set
// whose proof would read more goes unchecked.
constexpr std::int64_t kRestoredMovements = 100'000;
constexpr std::int64_t kRestoredRun = kRestoredMovements / static_cast<std::int64_t>(1 + cost_replay::kRunsReadAhead);

constexpr std::string_view kAccountColumns =
    "SELECT id, username, full_name, is_active, md5(concat_ws(E'\\x1f', id, COALESCE(username, E'\\x1e'),"
    " COALESCE(email, E'\\x1e'), password_hash, role, is_active::text)), password_hash FROM local_users";

RestoredAccount restored_account_of(const db::Row& r) {
    return {r.get<std::string>(0), r.get<std::optional<std::string>>(1), r.get<std::optional<std::string>>(2),
            r.get<bool>(3), r.get<std::string>(4)};
}

}  // namespace

void rebuild_restored_figures(db::Tx& tx, db::Pool* side) {
    // The products in runs of about kRestoredRun movements: the rebuild
    // holds a few runs' movements in memory, however large the shop.
    const auto runs = cost_replay::product_runs(tx, kRestoredRun);
    // Each run's statements planned for its own products, read by the
    // ledger's indexes and sorted in memory: a plan made once for any
    // products, or a scan of the table, reads every movement of the shop on
    // every run.
    tx.exec("SET LOCAL plan_cache_mode = force_custom_plan");
    tx.exec("SET LOCAL enable_seqscan = off");
    tx.exec("SET LOCAL work_mem = '64MB'");
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    };
    // The marks first: the month sets and the stock rows are replayed from
    // the movements alone, and the cost step after the next write starts from
    // the marks left. Both are done while the first runs' movements are read
    // beside this transaction (they write no movement and no document).
    std::int64_t marks_gone = 0, marks_ms = 0, sets_ms = 0;
    checkpoints::DroppedMonthSets sets_gone;
    const auto marks_and_sets = [&] {
        auto at = Clock::now();
        for (const auto& run : runs) marks_gone += cost_replay::drop_untrue_cost_marks(tx, run);
        marks_ms = ms(at);
        // A month set is checked only where its proof replays at most
        // kRestoredMovements: one replayed from the first movement of a
        // large shop would read the whole ledger into memory, and several
        // times over for the on-hand sets. Those go unchecked, as untrue
        // ones do, and the month sets' keeper makes again after the swap
        // what this month's reports start from; the reports meanwhile read
        // the movements.
        at = Clock::now();
        sets_gone = checkpoints::drop_unproved_month_sets(tx, kRestoredMovements);
        sets_ms = ms(at);
    };
    const auto at = Clock::now();
    const auto rows_changed = cost_replay::rebuild_inventory_in_runs(tx, runs, side, marks_and_sets);
    restored_books_log()->info("Khôi phục: số liệu kho dựng lại từ chứng từ trong {} lượt: bỏ {} dấu giá vốn ({} ms),"
                               " {} bộ số tháng sai và {} bộ số tháng quá dài để kiểm, để dựng lại sau ({} ms),"
                               " sửa {} dòng tồn kho ({} ms)",
                               runs.size(), marks_gone, marks_ms, sets_gone.untrue, sets_gone.unproved, sets_ms,
                               rows_changed, ms(at) - marks_ms - sets_ms);
}

std::vector<RestoredAccount> owner_accounts(db::Session& db) {
    std::vector<RestoredAccount> out;
    for (const auto& r : db.query(std::string(kAccountColumns) + " WHERE role = 'owner' ORDER BY id"))
        out.push_back(restored_account_of(r));
    return out;
}

std::vector<RestoredAccount> accounts_with_costly_passwords(db::Session& db) {
    std::vector<RestoredAccount> out;
    for (const auto& r : db.query(std::string(kAccountColumns) + " ORDER BY id"))
        if (!auth::stored_hash_payable(r.get<std::string>(5))) out.push_back(restored_account_of(r));
    return out;
}

bool same_owners(const std::vector<RestoredAccount>& a, const std::vector<RestoredAccount>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].sign_in_digest != b[i].sign_in_digest) return false;
    return true;
}

std::string account_list_text(const std::vector<RestoredAccount>& accounts) {
    std::string out;
    for (const auto& a : accounts) {
        if (!out.empty()) out += ", ";
        const std::string login = a.username ? *a.username : a.id;
        out +=
            a.full_name && !a.full_name->empty() ? *a.full_name + " (tài khoản " + login + ")" : "tài khoản " + login;
    }
    return out;
}

boost::json::value accounts_json(const std::vector<RestoredAccount>& accounts) {
    boost::json::array out;
    for (const auto& a : accounts) {
        boost::json::object o;
        if (a.full_name)
            o["full_name"] = *a.full_name;
        else
            o["full_name"] = nullptr;
        o["id"] = a.id;
        o["is_active"] = a.is_active;
        if (a.username)
            o["username"] = *a.username;
        else
            o["username"] = nullptr;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace mervane::restore
