#pragma once
// The cluster's memory, sized to the PC it runs on. PostgreSQL's defaults
// (128 MB of shared buffers, 4 MB per sort) are for a server among many
// programs; here the cluster is the program's own store, and on years of
// movements a report's sort spilled hundreds of megabytes to disk with 4 MB.
// The sizes are a share of the PC's memory, within bounds, written at every
// start into a file the cluster's configuration includes, so a PC given more
// memory gets larger sizes at its next start.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/pg/child_process.hpp"

namespace mervane::pg {

struct MemorySettings {
    std::int64_t shared_buffers_mb = 128;
    std::int64_t work_mem_mb = 4;
    std::int64_t maintenance_work_mem_mb = 64;
    std::int64_t effective_cache_size_mb = 4096;
    bool operator==(const MemorySettings&) const = default;
};

// The sizes for a PC with `total_bytes` of memory.
MemorySettings memory_settings_for(std::uint64_t total_bytes);

// The memory this process may use: the machine's, or its control group's
// limit when that is smaller; nothing when neither can be read.
std::optional<std::uint64_t> usable_memory_bytes();

// The workers one statement may take besides its own process: PostgreSQL's
// default of two is for a server shared by many; here a report's grouped scan
// of years of sales uses the PC's cores (half of them, up to four, never
// fewer than the default), and the pool of workers is at least one a core.
struct WorkerSettings {
    int per_gather = 2;
    int parallel_workers = 8;
    int worker_processes = 8;
    bool operator==(const WorkerSettings&) const = default;
};

// The workers for a PC with `cores` cores this process may run on.
WorkerSettings worker_settings_for(unsigned cores);

// The cores this process may run on (its affinity); nothing when unreadable.
std::optional<unsigned> usable_cores();

// The included file's name in pgdata.
inline constexpr const char* kMemorySettingsFile = "mervane_memory.conf";

// The file's text: one "name = value" line per setting.
std::string memory_settings_text(const MemorySettings& m);
std::string worker_settings_text(const WorkerSettings& w);

// Writes the file for this PC (its memory, then its workers) into pgdata (the
// server's user owns it) and makes postgresql.conf include it once. Failures
// are filesystem errors.
void write_memory_settings(const std::filesystem::path& pgdata, const std::optional<RunAs>& run_as);

}  // namespace mervane::pg
