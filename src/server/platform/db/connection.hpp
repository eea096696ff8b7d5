#pragma once
// Internal to db/: one client connection, owned by the pool when idle and by a
// Conn or Tx while borrowed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct pg_conn;

namespace mervane::db {
struct ConnSettings;
class ParamList;
class Result;
class NamedStatement;
}  // namespace mervane::db

namespace mervane::db::detail {

class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects or throws db::Error with the client's reason.
    static std::unique_ptr<Connection> open(const ConnSettings& settings, std::chrono::milliseconds timeout);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One statement with bound parameters (extended protocol).
    Result run(std::string_view sql, const ParamList& params);
    // The same for a named statement: sent with its name as a closing
    // comment and prepared under the name (db::NamedStatement).
    Result run(const NamedStatement& statement, const ParamList& params);
    // Statements without parameters, several allowed (simple protocol).
    Result run_script(std::string_view sql);
    // COPY ... FROM STDIN: copy_begin sends the statement, copy_put the data
    // in pieces of any size, copy_end finishes it and gives the rows loaded.
    // A failure of the server shows at copy_end (db::Error).
    void copy_begin(std::string_view sql);
    void copy_put(std::string_view data);
    std::int64_t copy_end();
    // A round trip that proves the server still talks to us.
    bool ping();
    // No round trip unless the socket shows something arrived while idle (the
    // server's farewell before it closes, a notice): then a ping decides.
    bool looks_alive();
    // Fit to go back to the idle list: connected, nothing failed at the
    // transport level and no transaction left open.
    bool reusable() const;
    // The session's statement time-out in milliseconds (0: none); a round
    // trip only when it changes. Outside a transaction only.
    void set_statement_timeout(std::int64_t ms);

    Clock::time_point created_at() const noexcept { return created_at_; }
    Clock::time_point last_used() const noexcept { return last_used_; }
    void touch() noexcept { last_used_ = Clock::now(); }

    // The pool's reconnect generation this connection was made under.
    std::uint64_t generation = 0;
    // Lent to heavy work: counts against the share of the pool it may hold.
    bool heavy_loan = false;

private:
    explicit Connection(pg_conn* conn) noexcept;
    Result finish(void* res);
    // `name` empty: an unnamed statement. `fixed`: the statement whose name
    // stands for this one text (checked the first time this connection meets
    // the text), else null.
    Result execute(const std::string& text, std::string_view name, const NamedStatement* fixed,
                   const ParamList& params);
    std::string next_prepared_name(std::string_view name);

    pg_conn* conn_;
    bool broken_ = false;
    // Statements this connection runs again and again (the user read of every
    // request, the lookups of every document write) are prepared on their
    // second use and then only bound and executed: the server parses and plans
    // them once per connection instead of once per call. Keyed by text and
    // parameter types; an empty name means seen once, not prepared yet. Work
    // that plans for values (db::WorkLimits) sends every text unnamed instead.
    std::unordered_map<std::string, std::string> statements_;
    std::uint64_t next_statement_ = 0;
    // How many times each statement name was prepared on this connection: a
    // name prepared again (a stale plan, other parameter types, another text
    // of a shaped statement) gets "#<n>", since the first stays on the server.
    std::unordered_map<std::string, std::uint64_t> prepared_names_;
    std::int64_t statement_timeout_ms_ = 0;
    Clock::time_point created_at_;
    Clock::time_point last_used_;
};

}  // namespace mervane::db::detail
