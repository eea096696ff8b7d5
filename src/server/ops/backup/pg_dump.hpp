#pragma once
// Taking a plain-text dump of the embedded database with pg_dump, and finding
// that tool in a PostgreSQL installation folder.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/backup/dump_bytes.hpp"

namespace mervane::backup {

// A dump of the shop's database takes seconds; a pg_dump that runs this long
// is stuck (a lock it waits for, a dead connection) and would hold the hourly
// backup up for ever.
inline constexpr std::chrono::minutes kPgDumpTimeLimit{10};

// pg_dump -h 127.0.0.1 -p <port> -U <user> -d <database> -F p --no-owner
// --no-privileges <extra...>, the password in PGPASSWORD only. Returns stdout
// passed through strip_jwt_secret_from_dump. Throws core::Failure:
//   "Không chạy được pg_dump" (cause: the system error),
//   "pg_dump lỗi (mã {}): {}" (exit code, first 2,000 characters of stderr),
//   "pg_dump chạy quá 10 phút nên đã bị dừng" when it outlives `time_limit`.
std::string run_pg_dump(const std::filesystem::path& program, const std::string& port, const std::string& user,
                        const std::string& password, const std::string& database,
                        const std::vector<std::string>& extra_args = {},
                        std::chrono::milliseconds time_limit = kPgDumpTimeLimit);

// The same, handing each piece of the filtered dump to `sink` as soon as it
// is known (in order, together the whole returned dump). A sink that throws
// ends pg_dump and the call with that failure in the chain.
using DumpSink = std::function<void(std::string_view)>;
DumpBytes run_pg_dump_streaming(const std::filesystem::path& program, const std::string& port, const std::string& user,
                                const std::string& password, const std::string& database, const DumpSink& sink,
                                const std::vector<std::string>& extra_args = {},
                                std::chrono::milliseconds time_limit = kPgDumpTimeLimit);

// The same, keeping nothing: each piece goes to `sink` and is forgotten, so a
// dump written straight to a file never sits in memory as well (a large shop's
// dump is hundreds of megabytes). Returns the number of bytes handed over.
// When `stop` (if given) turns true, pg_dump is ended within a fifth of a
// second and the call throws core::Failure kPgDumpStoppedMessage.
inline constexpr std::string_view kPgDumpStoppedMessage = "pg_dump đã bị dừng";
std::uint64_t stream_pg_dump(const std::filesystem::path& program, const std::string& port, const std::string& user,
                             const std::string& password, const std::string& database, const DumpSink& sink,
                             const std::atomic<bool>* stop = nullptr, const std::vector<std::string>& extra_args = {},
                             std::chrono::milliseconds time_limit = kPgDumpTimeLimit);

// root/bin/<tool>, else the newest root/<version>/bin/<tool> ("18.6.0" beats
// "17.2.0", "10.2" beats "9.6"; a folder without a version ranks lowest; equal
// versions by the tool's modification time). nullopt when neither layout has it.
std::optional<std::filesystem::path> find_pg_bin_dir(const std::filesystem::path& root, const std::string& tool);

}  // namespace mervane::backup
