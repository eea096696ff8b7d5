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

// The included file's name in pgdata.
inline constexpr const char* kMemorySettingsFile = "mervane_memory.conf";

// The file's text: one "name = value" line per setting.
std::string memory_settings_text(const MemorySettings& m);

// Writes the file for this PC into pgdata (the server's user owns it) and
// makes postgresql.conf include it once. Failures are filesystem errors.
void write_memory_settings(const std::filesystem::path& pgdata, const std::optional<RunAs>& run_as);

}  // namespace mervane::pg
