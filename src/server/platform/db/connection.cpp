#include "platform/db/connection.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "platform/db/conn_settings.hpp"
#include "platform/db/db_log.hpp"
#include "platform/db/error.hpp"
#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/result_data.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/unavailable.hpp"
#include "platform/db/work_scope.hpp"

namespace mervane::db::detail {
namespace {

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Server notices (e.g. "extension already exists, skipping") would otherwise go
// to stderr behind the log's back.
void route_notice(void*, const char* message) { logger()->debug("server notice: {}", trimmed(message)); }

Error error_from(const PGresult* res, PGconn* conn) {
    if (!res) return Error(trimmed(PQerrorMessage(conn)));
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    const char* constraint = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME);
    std::string message = primary ? std::string(primary) : trimmed(PQresultErrorMessage(res));
    if (message.empty()) message = trimmed(PQerrorMessage(conn));
    if (detail) message += " (" + std::string(detail) + ")";
    if (state) message += " [SQLSTATE " + std::string(state) + "]";
    return Error(message, state ? state : "", constraint ? constraint : "");
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const ConnSettings& s, std::chrono::milliseconds timeout) {
    // libpq counts the connect timeout in whole seconds and treats 1 as 2.
    auto seconds = std::max<long long>(2, (timeout.count() + 999) / 1000);
    std::string port = std::to_string(s.port);
    std::string connect_timeout = std::to_string(seconds);
    // No statement time-out to begin with, whatever the server's default:
    // the pool sets the one the borrowing work asks for (statement_timeout_ms).
    // The search path is pinned too (kPinnedSearchPathOption).
    const std::string options = std::string("-c statement_timeout=0 ") + kPinnedSearchPathOption;
    const char* keys[] = {
        "host",    "port", "user", "password", "dbname", "connect_timeout", "client_encoding", "application_name",
        "options", nullptr};
    const char* values[] = {s.host.c_str(),          port.c_str(), s.user.c_str(), s.password.c_str(), s.dbname.c_str(),
                            connect_timeout.c_str(), "UTF8",       "mervane",      options.c_str(),    nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (!conn) throw Error("out of memory while connecting to the database");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string reason = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw UnavailableError("could not connect to database \"" + s.dbname + "\" at " + s.host + ":" + port + ": " +
                               reason);
    }
    PQsetNoticeProcessor(conn, route_notice, nullptr);
    return std::unique_ptr<Connection>(new Connection(conn));
}

Connection::Connection(pg_conn* conn) noexcept : conn_(conn), created_at_(Clock::now()), last_used_(created_at_) {}

Connection::~Connection() { PQfinish(conn_); }

Result Connection::finish(void* raw) {
    auto* res = static_cast<PGresult*>(raw);
    auto status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return Result(std::make_shared<const ResultData>(res));
    Error err = error_from(res, conn_);
    if (res) PQclear(res);
    if (PQstatus(conn_) != CONNECTION_OK) {
        broken_ = true;
        // The connection is gone, with whatever it had not committed.
        throw UnavailableError(err.what(), std::string(err.sqlstate()), err.constraint());
    }
    throw err;  // NOLINT(misc-throw-by-value-catch-by-reference): the error as read, thrown as a copy
}

namespace {

// Beyond this many distinct statements a connection runs the rest unprepared:
// generated SQL (list filters, batches of varying width) must not grow the
// server's memory without bound. The texts seen only once hold no plan on
// the server; they make room when the places are full, so that texts never
// sent again (a taken snapshot, a one-off filter) do not keep a long-lived
// connection from preparing what it sends often.
constexpr std::size_t kMaxStatements = 512;

// "cached plan must not change result type": a table under a prepared
// statement changed shape; the statement must be prepared afresh.
bool stale_plan(const Error& e) { return e.sqlstate() == "0A000"; }

}  // namespace

namespace {

// Every fixed statement name met in this process, with its text. Asked only
// when a connection meets a text for the first time, so rarely.
std::mutex statement_names_mutex;
std::unordered_map<std::string, std::string>& statement_names() {
    static std::unordered_map<std::string, std::string> names;
    return names;
}

// Two texts under one name would make the log and the prepared list lie
// about what ran: the second is refused before it is sent.
void claim_statement_name(const NamedStatement& st) {
    const std::lock_guard lock(statement_names_mutex);
    auto [it, fresh] = statement_names().try_emplace(std::string(st.name()), st.sql());
    if (!fresh && it->second != st.sql())
        throw Error("the statement name \"" + std::string(st.name()) +
                    "\" already stands for another text; give this statement a name of its own");
}

}  // namespace

Result Connection::run(std::string_view sql, const ParamList& params) {
    return execute(std::string(sql), {}, nullptr, params);
}

Result Connection::run(const NamedStatement& statement, const ParamList& params) {
    // A name built at run time gets here unchecked by the compiler.
    if (!NamedStatement::valid_name(statement.name()))
        throw Error("bad statement name: " + std::string(statement.name()));
    return execute(statement.text(), statement.name(), statement.fixed() ? &statement : nullptr, params);
}

std::string Connection::next_prepared_name(std::string_view name) {
    if (name.empty()) return "mv" + std::to_string(++next_statement_);
    const auto n = ++prepared_names_[std::string(name)];
    if (n == 1) return std::string(name);
    return std::string(name) + "#" + std::to_string(n);
}

Result Connection::execute(const std::string& text, std::string_view name, const NamedStatement* fixed,
                           const ParamList& params) {
    auto n = params.size();
    std::vector<const char*> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& v = params.values()[i];
        values[i] = v ? v->c_str() : nullptr;
    }
    const Oid* types = reinterpret_cast<const Oid*>(params.types().data());
    static_assert(sizeof(Oid) == sizeof(unsigned));

    std::string key = text;
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(params.types().data()), n * sizeof(unsigned));
    auto it = statements_.find(key);
    if (WorkScope::current().plan_for_values) {
        // Sent unnamed: the server plans it with these values and keeps no plan.
        if (it == statements_.end() && fixed) claim_statement_name(*fixed);
    } else if (it == statements_.end()) {
        if (fixed) claim_statement_name(*fixed);
        if (statements_.size() >= kMaxStatements)
            std::erase_if(statements_, [](const auto& seen) { return seen.second.empty(); });
        if (statements_.size() < kMaxStatements) statements_.emplace(std::move(key), std::string());
    } else {
        if (it->second.empty()) {
            std::string prepared = next_prepared_name(name);
            PGresult* prep = PQprepare(conn_, prepared.c_str(), text.c_str(), static_cast<int>(n), n ? types : nullptr);
            finish(prep);  // a refusal throws exactly as running it would
            it->second = std::move(prepared);
        }
        PGresult* res = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(n), n ? values.data() : nullptr,
                                       nullptr, nullptr, 0);
        try {
            return finish(res);
        } catch (const Error& e) {
            if (!stale_plan(e)) throw;
            statements_.erase(it);
            // Outside a transaction nothing ran: answer with a fresh plan. Inside
            // one the transaction is already aborted and the caller must know.
            if (PQtransactionStatus(conn_) != PQTRANS_IDLE) throw;
        }
    }
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(n), n ? types : nullptr,
                                 n ? values.data() : nullptr, nullptr, nullptr, 0);
    return finish(res);
}

Result Connection::run_script(std::string_view sql) {
    std::string text(sql);
    return finish(PQexec(conn_, text.c_str()));
}

void Connection::copy_begin(std::string_view sql) {
    const std::string text(sql);
    PGresult* res = PQexec(conn_, text.c_str());
    if (res && PQresultStatus(res) == PGRES_COPY_IN) {
        PQclear(res);
        return;
    }
    finish(res);
    throw Error("COPY did not start: " + text);
}

void Connection::copy_put(std::string_view data) {
    while (!data.empty()) {
        // One message carries at most a few hundred kilobytes: the server
        // reads it whole before it parses a row of it.
        const auto piece = std::min<std::size_t>(data.size(), 256 * 1024);
        if (PQputCopyData(conn_, data.data(), static_cast<int>(piece)) != 1) {
            broken_ = true;
            throw UnavailableError(PQerrorMessage(conn_), "08006", "");
        }
        data.remove_prefix(piece);
    }
}

std::int64_t Connection::copy_end() {
    if (PQputCopyEnd(conn_, nullptr) != 1) {
        broken_ = true;
        throw UnavailableError(PQerrorMessage(conn_), "08006", "");
    }
    std::int64_t rows = 0;
    // Kept as thrown: a connection lost under the COPY is an UnavailableError,
    // and a copy of it as a plain Error would pass for the rows' fault.
    std::exception_ptr failure;
    while (PGresult* res = PQgetResult(conn_)) {
        if (PQresultStatus(res) == PGRES_COMMAND_OK) {
            const char* n = PQcmdTuples(res);
            rows = n && *n ? std::stoll(n) : 0;
            PQclear(res);
        } else if (!failure) {
            try {
                finish(res);
            } catch (const Error&) {
                failure = std::current_exception();
            }
        } else {
            PQclear(res);
        }
    }
    if (failure) std::rethrow_exception(failure);
    return rows;
}

bool Connection::ping() {
    PGresult* res = PQexec(conn_, "");
    bool ok = res && PQresultStatus(res) == PGRES_EMPTY_QUERY;
    PQclear(res);
    if (!ok) broken_ = true;
    return ok;
}

bool Connection::looks_alive() {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
    pollfd p{PQsocket(conn_), POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready == 0) return true;  // nothing arrived while idle: the usual case
    if (ready < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) {
        broken_ = true;
        return false;
    }
    // Something arrived on an idle connection: a notice, or the server's
    // farewell before it closes. The round trip tells which.
    return ping();
}

void Connection::set_statement_timeout(std::int64_t ms) {
    if (ms == statement_timeout_ms_) return;
    ParamList params(std::to_string(ms));
    run("SELECT set_config('statement_timeout', $1, false)", params);
    statement_timeout_ms_ = ms;
}

bool Connection::reusable() const {
    return !broken_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

}  // namespace mervane::db::detail
