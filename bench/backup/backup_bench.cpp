// The automatic backup (pg_dump, filter, ZIP archive, check, rename) of a
// generated shop (1,000,000 inventory movements unless given), against
// bare `pg_dump -Fp | zip` in the same run. Prints the time
// ratio and the program's peak memory against the dump size.
//
//   bench_backup [rounds=3] [movements=1000000] [--data=DIR]
//
// The shop is bench_data::scaled_shop of the movements (kept in DIR with
// --data, shared with the other benches that take it). After the rounds, the
// p95 of 20-line paid sales while a backup runs against the p95 without one.
//
// Each program round runs in a fresh process (this binary with --one), which
// reports its own peak resident size (VmHWM) when it is done. wait4's figure
// is not that: it also counts pg_dump, which the round starts and reaps, and
// posix_spawn starts the round on this process's memory until the exec, so
// the high-water mark of this bench process (which held a whole dump to size
// it) is carried into the child's. When `zip` is not
// installed the baseline packs pg_dump's output with libarchive streaming to a
// file instead (printed as such).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/paid_sale.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "ops/backup/auto_backup.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/pg_dump.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/embedded_db.hpp"

extern char** environ;

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

struct ChildRun {
    double seconds = 0;
    int status = 0;
};

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

pid_t spawn(std::vector<std::string> args, int in_fd, int out_fd, const std::vector<std::string>& extra_env = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto argv = argv_of(args);
    auto envp = argv_of(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

ChildRun wait_child(pid_t pid, Clock::time_point t0) {
    ChildRun r;
    waitpid(pid, &r.status, 0);
    r.seconds = chr::duration<double>(Clock::now() - t0).count();
    return r;
}

bool have_zip() {
    for (const char* dir : {"/usr/bin/zip", "/usr/local/bin/zip", "/bin/zip"})
        if (access(dir, X_OK) == 0) return true;
    return false;
}

std::vector<std::string> pg_dump_args(const pg::EmbeddedDb& db) {
    return {(db.bin_dir / "pg_dump").string(),
            "-h",
            "127.0.0.1",
            "-p",
            std::to_string(db.port),
            "-U",
            db.settings.user,
            "-d",
            "mervane",
            "-F",
            "p",
            "--no-owner",
            "--no-privileges"};
}

// pg_dump | zip -q -6 out.zip -
double baseline_zip(const pg::EmbeddedDb& db, const fs::path& out) {
    fs::remove(out);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    auto t0 = Clock::now();
    pid_t dump = spawn(pg_dump_args(db), -1, p[1], {"PGPASSWORD=" + db.settings.password});
    pid_t zip = spawn({"zip", "-q", "-6", out.string(), "-"}, p[0], -1);
    close(p[0]);
    close(p[1]);
    int st = 0;
    waitpid(dump, &st, 0);
    waitpid(zip, &st, 0);
    return chr::duration<double>(Clock::now() - t0).count();
}

// pg_dump's output streamed through libarchive into a ZIP file, no more.
double baseline_libarchive(const pg::EmbeddedDb& db, const fs::path& out) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    auto t0 = Clock::now();
    pid_t dump = spawn(pg_dump_args(db), -1, p[1], {"PGPASSWORD=" + db.settings.password});
    close(p[1]);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=6");
    archive_write_open_filename(a, out.c_str());
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "database.sql");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(p[0], buf.data(), buf.size())) > 0) archive_write_data(a, buf.data(), static_cast<size_t>(n));
    archive_write_close(a);
    archive_write_free(a);
    archive_entry_free(e);
    close(p[0]);
    int st = 0;
    waitpid(dump, &st, 0);
    return chr::duration<double>(Clock::now() - t0).count();
}

class RealClockToday : public backup::BackupClock {
public:
    std::int64_t now_unix() override { return backup::system_backup_clock()->now_unix(); }
    chr::year_month_day local_today() override { return backup::system_backup_clock()->local_today(); }
    void sleep_for(chr::seconds) override {}
};

// The peak resident size of this process's own memory, in KiB (0 when unknown).
long own_peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return 0;
}

// --one <install_dir> <port> <user> <data_dir>: one automatic backup attempt
// (password in PGPASSWORD_BENCH); its peak memory goes to <data_dir>/peak_kib.
int one_backup(char** argv) {
    setenv("MERVANE_DATA_DIR", argv[5], 1);
    backup::AutoBackupInputs in{
        argv[2],   argv[4], std::getenv("PGPASSWORD_BENCH"), static_cast<std::uint16_t>(std::stoi(argv[3])),
        "mervane", {}};
    // The attempt exactly as the hourly task runs it: pg_dump streamed
    // through the filter into the archive file, then the checks and the rename.
    RealClockToday clock;
    fs::create_directories(fs::path(argv[5]) / "backups");
    backup::lower_backup_thread_priority();
    auto outcome = backup::auto_backup_attempt(in, clock);
    if (outcome.kind != backup::AutoBackupOutcome::Kind::written) {
        std::fprintf(stderr, "backup not written: %s\n",
                     outcome.kind == backup::AutoBackupOutcome::Kind::skipped ? "skipped"
                                                                              : outcome.full_text().c_str());
        return 1;
    }
    std::ofstream(fs::path(argv[5]) / "peak_kib") << own_peak_kib() << "\n";
    return 0;
}

// The 1-minute load average: a shared machine's other work moves the
// figures, so they are read beside it.
double load_average() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc >= 6 && std::string(argv[1]) == "--one") return one_backup(argv);
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bench_data::ShopSize size = bench_data::scaled_shop(argc > 2 ? std::atoll(argv[2]) : 1'000'000);

    bench::ScratchShop scratch({.name = "backup", .data_dir = data_dir});
    // The rounds' own folders: beside the kept shop, never inside its cluster.
    const fs::path work = scratch.run_dir();
    const pg::EmbeddedDb& db = scratch.cluster();

    auto t_gen = Clock::now();
    scratch.generate_once(size);
    std::printf("generated %lld movements, %lld document lines in %.1f s\n", static_cast<long long>(size.movements),
                static_cast<long long>(size.document_lines), chr::duration<double>(Clock::now() - t_gen).count());
    const std::size_t dump_bytes = backup::run_pg_dump(db.bin_dir / "pg_dump", std::to_string(db.port),
                                                       db.settings.user, db.settings.password, "mervane")
                                       .size();

    const bool zip = have_zip();
    std::vector<double> program_s, baseline_s;
    long peak_kib = 0;
    std::uintmax_t archive_bytes = 0, baseline_bytes = 0;
    fs::path self = fs::read_symlink("/proc/self/exe");
    const double load_before = load_average();
    for (int r = 0; r < rounds; ++r) {
        fs::path data = work / ("backup-data-" + std::to_string(r));
        fs::create_directories(data);
        auto t0 = Clock::now();
        pid_t pid = spawn({self.string(), "--one", db.bin_dir.parent_path().string(), std::to_string(db.port),
                           db.settings.user, data.string()},
                          -1, -1, {"PGPASSWORD_BENCH=" + db.settings.password});
        ChildRun run = wait_child(pid, t0);
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
            std::fprintf(stderr, "program round failed\n");
            return 1;
        }
        program_s.push_back(run.seconds);
        long round_peak_kib = 0;
        std::ifstream(data / "peak_kib") >> round_peak_kib;
        if (round_peak_kib <= 0) {
            std::fprintf(stderr, "program round reported no peak memory\n");
            return 1;
        }
        peak_kib = std::max(peak_kib, round_peak_kib);
        for (auto& e : fs::directory_iterator(data / "backups")) archive_bytes = e.file_size();

        fs::path out = work / "baseline.zip";
        baseline_s.push_back(zip ? baseline_zip(db, out) : baseline_libarchive(db, out));
        baseline_bytes = fs::file_size(out);
        fs::remove_all(data);
    }

    double p = median(program_s), b = median(baseline_s);
    auto mib = [](auto bytes) { return static_cast<double>(bytes) / 1048576.0; };
    std::printf("dump %.1f MiB; program archive %.1f MiB, baseline archive %.1f MiB\n", mib(dump_bytes),
                mib(archive_bytes), mib(baseline_bytes));
    std::printf("program (dump + filter + archive + check + rename): median %.2f s over %d rounds\n", p, rounds);
    std::printf("baseline (%s): median %.2f s\n",
                zip ? "pg_dump -Fp | zip -6" : "pg_dump -Fp | libarchive ZIP, zip missing", b);
    std::printf("time ratio program / baseline: %.2f (load average %.1f before the rounds, %.1f after)\n", p / b,
                load_before, load_average());
    std::printf("program peak RSS (own VmHWM, pg_dump not counted) %.1f MiB = %.2f x dump size\n",
                static_cast<double>(peak_kib) / 1024.0, mib(peak_kib * 1024) / mib(dump_bytes));
    std::fflush(stdout);

    // Saves while the backup runs: 20-line paid sales one after another for
    // as long as a backup round takes, first with no backup, then beside one;
    // the p95 of each window (goal: beside the backup at most 1.5x without).
    // After every movement on the sold products (other benches' rows on a
    // kept shop included): a sale dated before them would be back-dated.
    scratch.open_router({.user = bench::PaidSales::seller()});
    bench::PaidSales sales(
        scratch, size.customers, size.warehouses,
        bench_data::after_movements_of_products(scratch.pool(), size, std::int64_t{bench::PaidSales::kLines * 2}));
    for (int i = 0; i < 10; ++i) sales.sell(-1 - i);
    int sale_no = 0;
    std::vector<double> quiet_ms, busy_ms;
    auto sell_timed = [&](std::vector<double>& into) {
        auto t0 = Clock::now();
        sales.sell(sale_no++);
        into.push_back(chr::duration<double, std::milli>(Clock::now() - t0).count());
    };
    const double load_sales = load_average();
    for (int r = 0; r < rounds; ++r) {
        auto q0 = Clock::now();
        while (chr::duration<double>(Clock::now() - q0).count() < p) sell_timed(quiet_ms);
        fs::path data = work / ("busy-data-" + std::to_string(r));
        fs::create_directories(data);
        pid_t pid = spawn({self.string(), "--one", db.bin_dir.parent_path().string(), std::to_string(db.port),
                           db.settings.user, data.string()},
                          -1, -1, {"PGPASSWORD_BENCH=" + db.settings.password});
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) sell_timed(busy_ms);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "program round beside the sales failed\n");
            return 1;
        }
        fs::remove_all(data);
    }
    const bench::Spread quiet = bench::spread_of(quiet_ms), busy = bench::spread_of(busy_ms);
    std::printf("20-line paid sale, no backup:     %zu sales, p50 %.2f ms, p95 %.2f ms\n", quiet_ms.size(), quiet.p50,
                quiet.p95);
    std::printf("20-line paid sale, backup running: %zu sales, p50 %.2f ms, p95 %.2f ms\n", busy_ms.size(), busy.p50,
                busy.p95);
    std::printf(
        "sale p95 ratio beside the backup / without: %.2f (goal <= 1.50; load average %.1f before, %.1f after)\n",
        busy.p95 / quiet.p95, load_sales, load_average());
    return 0;
}
