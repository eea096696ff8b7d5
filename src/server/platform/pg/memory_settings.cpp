/*
 * Works out PostgreSQL's memory and worker sizes from what this process may use, and stores them
 * in a settings file that postgresql.conf includes. The usable_ functions ask the system, the _for
 * functions turn the answers into bounded sizes by arithmetic alone, and the _text functions print
 * them; write_memory_settings runs that chain. The settings file is replaced on every successful
 * call, while postgresql.conf is rewritten only when it lacks the include line.
 */
#include "platform/pg/memory_settings.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/pg/file_errors.hpp"

namespace mervane::pg {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// Whole megabytes are counted first, then divided, then bounded: an eighth of 8 GB is 8192 / 8 =
// 1024, while an eighth of 512 MB is 64 and rises to the floor of 128.
std::int64_t memory_share_mb(std::uint64_t total_bytes, std::int64_t divisor, std::int64_t least, std::int64_t most) {
    const auto mb = static_cast<std::int64_t>(total_bytes / static_cast<std::uint64_t>(kMiB)) / divisor;
    return std::clamp(mb, least, most);
}

// The control group's limit ("max" or unreadable: none).
std::optional<std::uint64_t> memory_cgroup_limit() {
    // The first path belongs to cgroup v2, the second to v1; the first one that yields a number
    // wins.
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(path);
        std::string text;
        if (!(in >> text) || text == "max") continue;
        try {
            std::size_t used = 0;
            const auto v = std::stoull(text, &used);
            // The whole word must be a number above zero. Text that is no number, or one too
            // large, throws and the next path is tried.
            if (used == text.size() && v > 0) return v;
        } catch (const std::exception&) {}
    }
    return std::nullopt;
}

// Writes a sibling file and renames it over the target, so a reader finds the old text or the new
// one, not a half. A sibling also keeps the rename within one folder.
void memory_write_file(const std::filesystem::path& path, const std::string& text, const std::optional<RunAs>& run_as) {
    const auto tmp = path.string() + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("could not write the cluster's memory settings", tmp);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The owner is set before the rename because mode 0600 shuts out everyone else: under its
    // final name the file must already be readable by the server's user.
    const bool owned = !run_as || ::fchown(fd, run_as->uid, run_as->gid) == 0;
    ::close(fd);
    if (!written || !owned) throw_errno("could not write the cluster's memory settings", tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw_errno("could not write the cluster's memory settings", path);
}

}  // namespace

MemorySettings memory_settings_for(std::uint64_t total_bytes) {
    MemorySettings m;
    // An eighth for the shared cache, up to 4 GB; the PC's file cache is the rest.
    m.shared_buffers_mb = memory_share_mb(total_bytes, 8, 128, 4096);
    // A sort or hash of one report step: a few run at once, each may use this.
    m.work_mem_mb = memory_share_mb(total_bytes, 128, 4, 256);
    m.maintenance_work_mem_mb = memory_share_mb(total_bytes, 32, 64, 1024);
    // The ceiling is 1 TB. This value only guides the query planner and reserves no memory.
    m.effective_cache_size_mb = memory_share_mb(total_bytes, 2, 512, 1 << 20);
    return m;
}

WorkerSettings worker_settings_for(unsigned cores) {
    WorkerSettings w;
    const int n = static_cast<int>(std::min(cores, 1024U));
    // One core gives 0, raised to 2; six give 3; sixteen give 8, cut to 4.
    w.per_gather = std::clamp(n / 2, 2, 4);
    w.parallel_workers = std::max(8, n);
    // Parallel workers are taken from the max_worker_processes pool, so a smaller number here
    // would cap them.
    w.worker_processes = w.parallel_workers;
    return w;
}

std::optional<unsigned> usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the caller, so cores withheld by its CPU affinity are not counted.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    const int n = CPU_COUNT(&set);
    if (n <= 0) return std::nullopt;
    return static_cast<unsigned>(n);
}

std::optional<std::uint64_t> usable_memory_bytes() {
    std::optional<std::uint64_t> total;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0) total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    // On a 16 GB machine a limit of 4 GB gives 4 GB. A limit above the machine's memory, as v1
    // reports for an unlimited group, changes nothing.
    if (const auto limit = memory_cgroup_limit(); limit && (!total || *limit < *total)) total = limit;
    return total;
}

std::string memory_settings_text(const MemorySettings& m) {
    std::ostringstream out;
    // The unit matters: a bare 1024 for shared_buffers would count 8 kB pages and mean 8 MB.
    out << "# Written by the program at every start from the PC's memory; edits are lost.\n"
        << "shared_buffers = '" << m.shared_buffers_mb << "MB'\n"
        << "work_mem = '" << m.work_mem_mb << "MB'\n"
        << "maintenance_work_mem = '" << m.maintenance_work_mem_mb << "MB'\n"
        << "effective_cache_size = '" << m.effective_cache_size_mb << "MB'\n";
    return out.str();
}

std::string worker_settings_text(const WorkerSettings& w) {
    std::ostringstream out;
    out << "max_parallel_workers_per_gather = " << w.per_gather << "\n"
        << "max_parallel_workers = " << w.parallel_workers << "\n"
        << "max_worker_processes = " << w.worker_processes << "\n";
    return out.str();
}

void write_memory_settings(const std::filesystem::path& pgdata, const std::optional<RunAs>& run_as) {
    const auto total = usable_memory_bytes();
    const auto file = pgdata / kMemorySettingsFile;
    // Memory or cores that cannot be read keep the server's defaults.
    const auto cores = usable_cores();
    // Written before postgresql.conf is looked at, so the file exists by the time an include line
    // names it. It is rewritten even when nothing could be read, so sizes from an earlier start do
    // not linger.
    memory_write_file(file,
                      (total ? memory_settings_text(memory_settings_for(*total)) : std::string("# defaults\n")) +
                          (cores ? worker_settings_text(worker_settings_for(*cores)) : std::string()),
                      run_as);
    const auto conf = pgdata / "postgresql.conf";
    const std::string include = std::string("include_if_exists = '") + kMemorySettingsFile + "'";
    std::string text;
    {
        std::ifstream in(conf);
        if (!in) return;  // no configuration yet: the next start after initdb writes it
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::istringstream lines(text);
    // Lines are compared whole, so a commented-out include does not count as present.
    for (std::string line; std::getline(lines, line);)
        if (line == include) return;
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Goes at the end because PostgreSQL takes the last value given for a setting, so the included
    // sizes win over lines above.
    text +=
        "# The program's memory sizes for this PC (see " + std::string(kMemorySettingsFile) + ").\n" + include + "\n";
    memory_write_file(conf, text, run_as);
}

}  // namespace mervane::pg
