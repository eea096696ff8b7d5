// The bounds on one user's request work, through the real route table and
// layer chain: a handler that holds its requests until the test lets them go
// shows what the requests beyond a bound get while the others are in flight.
#include "app/work_limits.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/tokens.hpp"
#include "app/router.hpp"
#include "platform/db/work_scope.hpp"
#include "platform/http/service.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::app {
namespace {

// GET /api/customers stands for any plain route: a call with "hold=1" in
// its query waits until the test opens the gate; the others answer at once.
struct HeldRoute {
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool open = false;

    http::Response run() {
        std::unique_lock lk(m);
        ++inside;
        cv.notify_all();
        cv.wait(lk, [&] { return open; });
        --inside;
        return http::plain_text_response(200, "ok");
    }
    void wait_inside(int n) {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard lk(m);
        open = true;
        cv.notify_all();
    }
};

class UserWork : public ::testing::Test {
protected:
    void SetUp() override {
        auto k = std::make_shared<std::vector<unsigned char>>(32);
        RAND_bytes(k->data(), 32);
        key = k;
        route_table::HandlerRegistry handlers;
        handlers.emplace("list_customers", [this](const state::AppState&, http::Request& req) {
            return req.query.find("hold=1") != std::string::npos ? held.run() : http::plain_text_response(200, "ok");
        });
        handlers.emplace("health",
                         [](const state::AppState&, http::Request&) { return http::plain_text_response(200, "up"); });
        // The permission layer's one effect that matters here: it names the
        // signed-in account of the request.
        http::LayerSlots slots;
        slots.permission = [this](http::Request& req, const http::Next& next) {
            if (auto h = req.header("authorization"); h && h->starts_with("Bearer "))
                req.active_user_id = auth::verify_access_token(*key, h->substr(7)).sub;
            return next(req);
        };
        // A short wait for a heavy slot: a page beyond the bound is refused
        // once it ran out, while the held pages still hold theirs.
        svc = build_router(state::AppState{nullptr, key}, handlers, std::move(slots),
                           HeavyLimits{.wait = std::chrono::milliseconds(100)});
    }
    void TearDown() override {
        held.release();
        for (auto& t : running) t.join();
    }

    http::Response get(const std::string& target, const std::string& user) {
        http::Request req;
        req.method = "GET";
        req.target = target;
        auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        if (!user.empty())
            req.headers = {{"authorization", "Bearer " + auth::create_access_token(*key, user, user, "sales")}};
        return svc->handle(req);
    }
    // Starts a request that stays in the held handler.
    void start_held(const std::string& target, const std::string& user) {
        running.emplace_back([this, target, user] { EXPECT_EQ(get(target, user).status, 200) << target; });
    }

    std::shared_ptr<const std::vector<unsigned char>> key;
    HeldRoute held;
    std::unique_ptr<http::Service> svc;
    std::vector<std::thread> running;
};

TEST_F(UserWork, TwelveRequestsOfOneUserRunAndTheThirteenthIsAnswered429AtOnce) {
    for (int i = 0; i < 12; ++i) start_held("/api/customers?hold=1&page=" + std::to_string(i), "u-an");
    held.wait_inside(12);
    auto over = get("/api/customers", "u-an");
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.body, test::error_body(kUserBusyText));
    EXPECT_EQ(over.header("retry-after"), "2");
    EXPECT_EQ(over.header("access-control-allow-origin"), "*");
    // Nobody else waits behind An: another user, and health without a token.
    start_held("/api/customers?hold=1", "u-binh");
    held.wait_inside(13);
    EXPECT_EQ(get("/api/health", "").body, "up");
    // Once An's requests are done, An is served again.
    held.release();
    for (auto& t : running) t.join();
    running.clear();
    EXPECT_EQ(get("/api/customers", "u-an").status, 200);
}

TEST_F(UserWork, AListPageOfMoreThan2000RowsTakesAHeavySlot) {
    // Two big pages of one user run; a third is refused once its wait ran
    // out, a small page goes on.
    for (int i = 0; i < 2; ++i) start_held("/api/customers?hold=1&search=a&limit=5000", "u-an");
    held.wait_inside(2);
    struct Case {
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"/api/customers?limit=2001", 503},    {"/api/customers?search=x&limit=99999999999999999999", 503},
        {"/api/customers?limit=0005000", 503}, {"/api/customers?limit=2000", 200},
        {"/api/customers?limit=abc", 200},     {"/api/customers?page=3000", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = get(c.target, "u-an");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 503) {
            EXPECT_EQ(r.body, test::error_body(kHeavyUserBusyText));
        }
    }
}

TEST(RouteWork, AReadPlansItsStatementsForTheirValuesAndAWriteKeepsPreparedPlans) {
    struct Case {
        const char* method;
        route_table::Work work;
        bool plan_for_values;
    };
    const Case cases[] = {
        {"GET", route_table::Work::plain, true},     {"GET", route_table::Work::heavy, true},
        {"HEAD", route_table::Work::plain, true},    {"GET", route_table::Work::heavy_tool, true},
        {"POST", route_table::Work::plain, false},   {"PUT", route_table::Work::plain, false},
        {"DELETE", route_table::Work::plain, false}, {"POST", route_table::Work::tool, false},
    };
    HeavyWorkGate gate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        http::Request req;
        req.method = c.method;
        bool seen = !c.plan_for_values;
        run_route_work(c.work, gate, req, [&](http::Request&) {
            seen = db::WorkScope::current().plan_for_values;
            return http::plain_text_response(200, "ok");
        });
        EXPECT_EQ(seen, c.plan_for_values);
        EXPECT_FALSE(db::WorkScope::current().plan_for_values);  // for the request's length only
    }
}

// The heavy pool itself: who waits for a slot, and what a request that gets
// none is told.
TEST(HeavyGate, AWaiterTakesTheSlotGivenBackWithinItsWait) {
    using namespace std::chrono_literals;
    HeavyWorkGate gate({.total = 4, .per_user = 1, .waiting = 2, .waiting_per_user = 2, .wait = 60s});
    HeavyWorkGate::Refusal refusal{};
    auto first = gate.enter("u-an", refusal);
    ASSERT_TRUE(first);
    bool got = false;
    HeavyWorkGate::Refusal second_refusal{};
    std::thread second([&] { got = gate.enter("u-an", second_refusal).has_value(); });
    for (int i = 0; i < 6000 && gate.waiting() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(gate.waiting(), 1u);
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(second_refusal, HeavyWorkGate::Refusal::none);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(HeavyGate, ARequestWithoutASlotIsToldWhichBoundWasFull) {
    using namespace std::chrono_literals;
    using R = HeavyWorkGate::Refusal;
    struct Case {
        const char* what;
        HeavyLimits limits;
        int others_running;  // slots held by other users first
        int mine_running;    // and by this user
        R refusal;
    };
    const Case cases[] = {
        {"own share full, the wait runs out", {.total = 4, .per_user = 1, .wait = 20ms}, 0, 1, R::per_user},
        {"all slots full, the wait runs out", {.total = 2, .per_user = 2, .wait = 20ms}, 2, 0, R::total},
        {"own share full, no room in the queue",
         {.total = 4, .per_user = 1, .waiting = 0, .wait = 60s},
         0,
         1,
         R::per_user},
        {"own share full, own queue full",
         {.total = 4, .per_user = 1, .waiting_per_user = 0, .wait = 60s},
         0,
         1,
         R::per_user},
        {"all slots full, no room in the queue",
         {.total = 1, .per_user = 1, .waiting = 0, .wait = 60s},
         1,
         0,
         R::total},
        {"a free slot", {.total = 2, .per_user = 2, .waiting = 0}, 1, 0, R::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeavyWorkGate gate(c.limits);
        std::vector<HeavyWorkGate::Slot> held;
        R r{};
        for (int i = 0; i < c.others_running; ++i) held.push_back(*gate.enter("u-binh-" + std::to_string(i), r));
        for (int i = 0; i < c.mine_running; ++i) held.push_back(*gate.enter("u-an", r));
        auto slot = gate.enter("u-an", r);
        EXPECT_EQ(slot.has_value(), c.refusal == R::none);
        EXPECT_EQ(r, c.refusal);
        EXPECT_EQ(gate.waiting(), 0u);
    }
}

}  // namespace
}  // namespace mervane::app
