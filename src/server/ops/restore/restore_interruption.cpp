#include "ops/restore/restore_interruption.hpp"

#include <cerrno>
#include <system_error>

#include "ops/restore/restore_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/unavailable.hpp"
#include "platform/logging/log.hpp"

namespace mervane::restore {

namespace fs = std::filesystem;
using core::AppError;

namespace {

constexpr db::NamedStatement kRestoreServerStarted{"restore_interruption.server_started",
                                                   "SELECT pg_postmaster_start_time()::text"};

// Less than one log segment free: the server cannot write on, whatever the
// statement that met it.
constexpr std::uintmax_t kNoRoomBytes = 16u << 20;

std::shared_ptr<spdlog::logger> interruption_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

bool says_no_space(const std::exception& e) {
    if (auto* s = dynamic_cast<const core::SqlStateSource*>(&e); s && s->sqlstate() == "53100") return true;
    if (auto* s = dynamic_cast<const std::system_error*>(&e);
        s && s->code().category() == std::generic_category() &&
        (s->code().value() == ENOSPC || s->code().value() == EDQUOT))
        return true;
    return db::says_disk_full(e.what());
}

// A statement stopped: a killed server's orphan backends are interrupted
// before they end, but the restore's own statements also run under the
// tools' statement time-out, which stops them the same way. Only the
// server's start time tells the two apart.
bool says_cancelled(const std::exception& e) {
    auto* s = dynamic_cast<const core::SqlStateSource*>(&e);
    return s && s->sqlstate() == "57014";
}

// The failure itself, or the failure an internal error holds; nothing for a
// refusal of the file.
std::exception_ptr restore_cause(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.kind() == AppError::Kind::InternalError ? e.failure() : nullptr;
    } catch (...) {
        return failure;
    }
}

// Whether the program's database answers from the server the restore
// started on; false when it does not answer, or answers from another.
bool same_server(const RestoreServer& server) {
    try {
        db::PoolOptions o;
        o.max_connections = 1;
        o.min_connections = 1;
        o.acquire_timeout = std::chrono::seconds(5);
        auto pool = db::Pool::open(server.live, o);
        return pool->acquire().query_one(kRestoreServerStarted).get<std::string>(0) == server.started;
    } catch (...) {
        return false;
    }
}

bool disk_has_no_room(const fs::path& dir) {
    std::error_code ec;
    const auto space = fs::space(dir, ec);
    return !ec && space.available < kNoRoomBytes;
}

[[noreturn]] void throw_disk_full() {
    // What every request is answered while the server is down for it.
    if (const auto down = db::database_down(); down && down->disk_full) {
        const auto answer = db::database_down_answer(*down);
        throw AppError::unavailable(answer.text, answer.retry_after_seconds);
    }
    throw AppError::unavailable(std::string(kDiskFullMessage), kDatabaseGoneRetrySeconds);
}

}  // namespace

RestoreServer restore_server(db::Session& live, db::ConnSettings settings, fs::path data_dir) {
    return {std::move(settings), live.query_one(kRestoreServerStarted).get<std::string>(0), std::move(data_dir)};
}

RestoreCut restore_cut_of(const std::exception_ptr& failure) {
    const auto cause = restore_cause(failure);
    if (!cause) return RestoreCut::none;
    if (core::any_link(cause, says_no_space)) return RestoreCut::disk_full;
    if (db::is_database_unavailable(cause)) return RestoreCut::database_gone;
    if (core::any_link(cause, says_cancelled)) return RestoreCut::cancelled;
    return RestoreCut::none;
}

bool is_file_refusal(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.kind() != AppError::Kind::InternalError;
    } catch (...) {
        return false;
    }
}

void rethrow_if_interrupted(const RestoreServer& server, const std::exception_ptr& failure) {
    if (!restore_cause(failure)) return;
    auto cut = restore_cut_of(failure);
    if ((cut == RestoreCut::none || cut == RestoreCut::cancelled) && !same_server(server))
        cut = RestoreCut::database_gone;
    if (cut == RestoreCut::cancelled) {
        // The server the restore began on stopped a statement of its own:
        // its time-out, not a cut. Sending the file again meets it again.
        interruption_log()->warn("Khôi phục dừng vì một lệnh chạy quá thời gian: {}", core::chain_text(failure));
        throw AppError::unavailable(std::string(kRestoreTimedOutMessage), kDatabaseGoneRetrySeconds);
    }
    if (cut == RestoreCut::none) return;
    const auto chain = core::chain_text(failure);
    const auto down = db::database_down();
    if (cut == RestoreCut::disk_full || (down && down->disk_full) || disk_has_no_room(server.data_dir)) {
        interruption_log()->warn("Khôi phục bị ngắt vì ổ đĩa đầy: {}", chain);
        throw_disk_full();
    }
    interruption_log()->warn("Khôi phục bị ngắt vì mất kết nối CSDL: {}", chain);
    throw AppError::unavailable(std::string(kDatabaseGoneMessage), kDatabaseGoneRetrySeconds);
}

}  // namespace mervane::restore
