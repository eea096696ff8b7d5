#pragma once
// How long a request's statements may run, and the few places heavy work has.
//
// Every request runs with a statement time-out, so one query gone astray can
// never hold a connection (and the rows it locks) for minutes. Reports,
// exports and imports read or write whole tables: they take a slot of a small
// pool, a few in all and fewer per user; beyond it a few wait a short while
// for a slot and everyone else is answered 503 at once; their connections
// count against a share of the
// database pool (db::set_heavy_share) and they run on at most as many
// worker threads as there are slots. Sign-in, health and document saves thus
// always find a thread and a connection. The long administration tools (close
// and reopen, restore, backup, import, the cost tools) run with a long
// time-out of their own.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "people/route_table/route_table.hpp"
#include "platform/http/message.hpp"

namespace mervane::app {

inline constexpr std::chrono::milliseconds kRequestStatementTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kHeavyStatementTimeout = std::chrono::seconds(120);
inline constexpr std::chrono::milliseconds kToolStatementTimeout = std::chrono::minutes(30);

struct HeavyLimits {
    std::size_t total = 4;     // heavy requests running at once, all users together
    std::size_t per_user = 2;  // of them, for one user
    // Beyond those a request waits a short while for a slot: an order form
    // preloads its four or five pickers as big list pages at once, and each
    // of them takes milliseconds on a small table. A waiter holds a server
    // thread, so only a few may wait (per user: a browser's six connections
    // less the two running); one more is refused at once, and so is a waiter
    // whose wait ran out.
    std::size_t waiting = 8;           // all users together
    std::size_t waiting_per_user = 4;  // of them, for one user
    std::chrono::milliseconds wait{5000};
};

inline constexpr std::string_view kHeavyBusyText =
    "Máy chủ đang bận chạy nhiều báo cáo hoặc lệnh nhập/xuất dữ liệu cùng lúc. Vui lòng thử lại sau ít phút.";
inline constexpr std::string_view kHeavyUserBusyText =
    "Bạn đang chạy nhiều báo cáo hoặc lệnh nhập/xuất dữ liệu cùng lúc. Vui lòng chờ lệnh trước xong rồi thử lại.";

class HeavyWorkGate {
public:
    explicit HeavyWorkGate(HeavyLimits limits = {}) : limits_(limits) {}

    // Held while one heavy request runs.
    class Slot {
    public:
        Slot(Slot&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), user_(std::move(o.user_)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class HeavyWorkGate;
        Slot(HeavyWorkGate* gate, std::string user) : gate_(gate), user_(std::move(user)) {}
        HeavyWorkGate* gate_;
        std::string user_;
    };

    enum class Refusal { none, total, per_user };
    // A slot, waiting for one within the limits' wait when there is room in
    // the queue; or why there is none (the bound that was full when the wait
    // ended or could not start).
    std::optional<Slot> enter(const std::string& user_id, Refusal& refusal);

    const HeavyLimits& limits() const noexcept { return limits_; }
    // For tests: how many wait for a slot now.
    std::size_t waiting() const;

private:
    struct Mine {
        std::size_t running = 0;
        std::size_t waiting = 0;
    };
    void leave(const std::string& user_id) noexcept;
    Refusal full_for(const Mine& mine) const noexcept;

    HeavyLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    std::map<std::string, Mine, std::less<>> per_user_;
};

// Requests of one signed-in user in flight at once, whatever their route: a
// client that fires a hundred requests in parallel gets its twelve served and
// the rest answered 429 at once, so it can neither fill the server's threads
// nor queue the other users behind it. Counted by the user id of a validly
// signed token, before any database work.
inline constexpr std::size_t kUserRequestsInFlight = 12;
inline constexpr std::string_view kUserBusyText =
    "Bạn đang gửi quá nhiều yêu cầu cùng lúc. Vui lòng chờ các yêu cầu trước xong rồi thử lại.";
// A list page of more rows than this is heavy work (it reads, encodes and
// sends megabytes): it takes a slot of the heavy pool like a report.
inline constexpr std::int64_t kBigListRows = 2000;

class UserWorkGate {
public:
    explicit UserWorkGate(std::size_t per_user = kUserRequestsInFlight) : per_user_(per_user) {}
    // Held while one request of the user runs; empty when the user already
    // has per_user requests in flight.
    std::shared_ptr<void> try_enter(const std::string& user_id);

private:
    void leave(const std::string& user_id) noexcept;

    std::size_t per_user_;
    std::mutex mutex_;
    std::size_t running_ = 0;
    std::size_t peak_ = 0;  // most requests in flight since memory was last handed back
    std::map<std::string, std::size_t, std::less<>> per_user_running_;
};

// The 429 of a user over the bound: the error body, "retry-after: 2".
http::Response user_busy_response();

// A GET whose "limit" asks for more than kBigListRows rows.
bool is_big_list_page(const http::Request& req);

// Runs one request's handler under the limits of its route's work: the
// statement time-out, and for heavy work (a big list page included) a slot
// of the gate (503 with a Vietnamese text when none is free within the
// gate's wait). A request without a signed-in caller
// takes no slot: its handler refuses it before doing any work.
http::Response run_route_work(route_table::Work work, HeavyWorkGate& gate, http::Request& req,
                              const std::function<http::Response(http::Request&)>& handler);

}  // namespace mervane::app
