#pragma once
// Deleting the local database files from the start screen after a failed
// start, so that the next start builds a fresh cluster. Works on the same data
// directory the start-up uses.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mervane::desktop {

// Where this process's own server start stands.
enum class ServerPhase { not_started, starting, running, failed };

inline constexpr const char* reset_refused_while_running =
    "Máy chủ dữ liệu đang chạy, không thể xoá dữ liệu cục bộ. Hãy tắt ứng dụng rồi thử lại.";

// Refuses while the server start runs or has succeeded (its pool uses the
// files). Otherwise stops any PostgreSQL still serving <data>/pgdata through
// `stop_cluster`, deletes pgdata (a failure is answered with its text and
// nothing else is deleted), then pg_port (a failure there is ignored). The
// password file, backups and everything else stay. Nothing on success.
std::optional<std::string> reset_local_db(const std::filesystem::path& data_dir, ServerPhase phase,
                                          const std::function<void(const std::filesystem::path& pgdata)>& stop_cluster);

}  // namespace mervane::desktop
