#pragma once
// A bench's own shop: its folder (a temporary one, or the shop kept in
// --data=DIR between runs), its PostgreSQL cluster started and migrated and
// stopped however the bench ends, and once opened the program's router with
// its permission and audit layers and a signed-in session, so that a bench's
// requests pass the chain a real one does.
//
//   bench::ScratchShop shop({.name = "sales", .data_dir = data_dir});
//   shop.generate_once(size);                      // a kept shop: only the first time
//   shop.set_up([&](db::Tx& tx) { /* its own rows */ });
//   shop.open_router();
//   shop.expect_ok("POST", "/api/sales", body);
//
// A temporary folder goes with the cluster at the end, also when a route
// answered wrongly (expect_ok ends the bench) or an exception ended it; a
// kept shop stays, only this run's own files (run_dir) go.
#include <fmt/format.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "../data/shop_data.hpp"
#include "cluster_stop.hpp"
#include "app/router.hpp"
#include "migrations/run_migrations.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/message.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/state/app_state.hpp"
#include "tests/support/session_token.hpp"

namespace mervane::bench {

struct ScratchShopOptions {
    // Names the temporary folder (mervane-bench-<name>-<pid>), a kept shop's
    // set-up marker and this run's own folder beside a kept shop.
    std::string name{};
    // --data=DIR: the shop kept there between runs; empty: a temporary folder.
    std::string data_dir{};
    // Runs at the cluster's start with the program pool (a bench that times
    // the migrations passes one that does nothing).
    std::function<void(db::Pool&)> migrate = migrations::run_migrations;
};

// The account a bench acts as: written into the shop when it is missing.
struct BenchUser {
    std::string id = "bench-owner";
    std::string username = "owner";
    std::string role = "owner";
};

struct RouterOptions {
    BenchUser user{};
    // The program's handlers unless given (a bench may stand one in).
    std::optional<route_table::HandlerRegistry> handlers{};
    bool audit = true;  // false: the permission layer alone
};

class ScratchShop {
public:
    explicit ScratchShop(ScratchShopOptions options)
        : name_(std::move(options.name)), folder_(options.data_dir, name_),
          run_dir_(folder_.work / (name_ + "-run-" + std::to_string(::getpid()))), db_(start(folder_, options.migrate)),
          stops_(db_, folder_.kept ? run_dir_ : folder_.work) {}
    ScratchShop(const ScratchShop&) = delete;
    ScratchShop& operator=(const ScratchShop&) = delete;

    db::Pool& pool() const { return *db_.pool; }
    const std::shared_ptr<db::Pool>& shared_pool() const { return db_.pool; }
    // Its port, owner role and binaries (pg_dump, psql).
    const pg::EmbeddedDb& cluster() const { return db_; }
    const bench_data::KeptShop& folder() const { return folder_; }
    // A folder of this run's own files (dumps, archives, other data
    // folders), beside a kept shop and never inside its cluster; removed at
    // the end.
    std::filesystem::path run_dir() const {
        std::filesystem::create_directories(run_dir_);
        return run_dir_;
    }

    // The shared scaled shop, unless the kept folder holds it already; true
    // when it generated.
    bool generate_once(const bench_data::ShopSize& size) const { return folder_.generate_once(pool(), size); }

    // The bench's own rows in one transaction, then `then` (a statement such
    // as ANALYZE; empty: none). Once per shop: a kept shop that has them
    // already is left as it is.
    void set_up(const std::function<void(db::Tx&)>& rows, const std::string& then = "ANALYZE") const {
        if (!folder_.needs_set_up(name_)) return;
        {
            auto tx = pool().begin();
            rows(tx);
            tx.commit();
        }
        if (!then.empty()) pool().acquire().exec_script(then);
        folder_.mark_set_up(name_);
    }

    // The router over this shop, and the user's account and session.
    void open_router(RouterOptions options = {}) {
        auto key = std::make_shared<std::vector<unsigned char>>(32);
        RAND_bytes(key->data(), 32);
        key_ = key;
        // One state for the layers and the routes, as the server has.
        const state::AppState state{db_.pool, key_};
        http::LayerSlots layers;
        layers.permission = permissions::permission_layer(state);
        if (options.audit) layers.audit = audit::audit_layer(state);
        svc_ = app::build_router(state, options.handlers ? *options.handlers : app::all_handlers(), std::move(layers));
        user_ = std::move(options.user);
        pool().acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, role, created_at)"
                              " VALUES ($1, $2, '$argon2id$bench', 'Chủ', $3, 1) ON CONFLICT DO NOTHING",
                              user_.id, user_.username, user_.role);
        renew_token();
    }

    http::Service& router() const { return *svc_; }

    // A fresh session of the bench's user (a session row written now).
    const std::string& renew_token() {
        token_ = test::session_token(pool(), *key_, user_.id, user_.username, user_.role);
        token_made_ = std::chrono::steady_clock::now();
        return token_;
    }
    // The session, renewed every few minutes: a long run outlasts the
    // lifetime of one access token.
    const std::string& token() {
        if (std::chrono::steady_clock::now() - token_made_ > std::chrono::minutes(5)) renew_token();
        return token_;
    }
    // A session of another account of the shop (it must exist).
    std::string token_for(const BenchUser& user) const {
        return test::session_token(pool(), *key_, user.id, user.username, user.role);
    }

    // One request as the listener hands it over: the target split at its
    // first '?', the route's body limit, a JSON body when there is one.
    http::Response send(const std::string& method, const std::string& target, std::string body = {}) {
        http::Request req;
        req.method = method;
        req.target = target;
        const auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        req.headers = {{"authorization", "Bearer " + token()}};
        if (!body.empty()) req.headers.push_back({"content-type", "application/json"});
        req.remote_addr = "127.0.0.1";
        req.body_limit = svc_->body_limit_for(req.method, req.path);
        req.body = std::move(body);
        return svc_->handle(req);
    }
    // The answer's body; any other status than 200 ends the bench.
    std::string expect_ok(const std::string& method, const std::string& target, std::string body = {}) {
        auto r = send(method, target, std::move(body));
        if (r.status != 200) fail(method + " " + target.substr(0, target.find('?')), r);
        return std::move(r.body);
    }
    // Ends the bench on a wrong answer: its cluster stopped, a temporary
    // folder removed, the other threads' saves left alone (end_failed_run).
    [[noreturn]] static void fail(const std::string& what, const http::Response& r) {
        end_failed_run(fmt::format("{} answered {}: {:.400}", what, r.status, r.body));
    }

private:
    static pg::EmbeddedDb start(const bench_data::KeptShop& folder, const std::function<void(db::Pool&)>& migrate) {
        pg::StartOptions options;
        options.migrate = migrate;
        options.hold_lock_after_failure = false;
        try {
            return pg::start_embedded_database(
                folder.data(), [](int, std::string) {}, options);
        } catch (...) {
            std::error_code ec;
            if (!folder.kept) std::filesystem::remove_all(folder.work, ec);
            throw;
        }
    }

    std::string name_;
    bench_data::KeptShop folder_;
    std::filesystem::path run_dir_;
    pg::EmbeddedDb db_;
    StopsCluster stops_;  // after db_: the cluster is stopped (and its folder removed) before db_ goes
    std::shared_ptr<const std::vector<unsigned char>> key_;
    std::unique_ptr<http::Service> svc_;
    BenchUser user_;
    std::string token_;
    std::chrono::steady_clock::time_point token_made_{};
};

}  // namespace mervane::bench
