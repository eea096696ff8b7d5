// A restore of a backup of a generated shop (1,000,000 inventory movements
// unless given) against its floor: a bare `psql
// --single-transaction` of the same dump after the same schema reset. The two
// are interleaved round by round in one run (the order alternating, so that
// neither always finds the caches the other left), and the medians are
// compared. The restore's round does all of its work: archive reading and
// checks, the safety dump, the load, what follows the load.
//
//   bench_restore [movements=1000000] [rounds=3] [--data=DIR]
//
// The shop is bench_data::scaled_shop of the movements (kept in DIR with
// --data, shared with the other benches that take it).
//
// The program round runs in a fresh process (this binary with --one), which
// reports its own peak resident size (VmHWM): the bench process itself holds
// the whole archive to write it. The round restores the archive from the
// disk, as a restore of a backup of the backups folder does; an uploaded file
// is held whole by the upload route besides (at most 200 MiB). After it the
// child times the first summary of this month with and without the month
// sets the background round makes after a restore, and that round; the
// round's time runs from the child's start to the restore's answer, so
// those reads after it are no part of the ratio.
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "ops/backup/backup_archive.hpp"
#include "ops/backup/pg_dump.hpp"
#include "ops/restore/restore_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/pg/embedded_db.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/checkpoints/month_set_keeper.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"

extern char** environ;

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

// quiet: the child's standard output goes nowhere (psql's answers to the
// dump's own SELECTs are no figure).
pid_t bench_spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env, bool quiet) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double run_and_wait(std::vector<std::string> args, const std::vector<std::string>& env, int* status,
                    bool quiet = false) {
    auto t0 = Clock::now();
    pid_t pid = bench_spawn(std::move(args), env, quiet);
    waitpid(pid, status, 0);
    return chr::duration<double>(Clock::now() - t0).count();
}

// VmHWM (the peak resident size) or VmRSS (the resident size now), KiB.
long own_status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// --one <port> <user> <data_dir> <archive>: one restore (password in
// PGPASSWORD_BENCH); its peak memory above the idle program goes to
// <data_dir>/peak_kib.
int one_restore(char** argv) {
    setenv("MERVANE_DATA_DIR", argv[4], 1);
    db::ConnSettings s;
    s.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
    s.user = argv[3];
    s.password = std::getenv("PGPASSWORD_BENCH");
    s.dbname = "mervane";
    auto pool = db::Pool::open(s);
    // The program before the restore starts: the peak is counted above it.
    const long idle_kib = own_status_kib("VmRSS:");
    try {
        restore::restore_backup_path(*pool, argv[5], {}, restore::owner_hooks());
    } catch (const core::AppError& e) {
        std::fprintf(stderr, "restore failed: %s\n", e.debug_string().c_str());
        return 1;
    }
    // The moment the restore answered, on the clock the parent started the
    // round on (steady_clock is the system's monotonic clock, the same in
    // both processes): what this process does after it (the reports timed
    // below, the month sets' background round) is no part of the restore.
    std::ofstream(fs::path(argv[4]) / "restored_at_ns")
        << chr::duration_cast<chr::nanoseconds>(Clock::now().time_since_epoch()).count() << "\n";
    std::ofstream(fs::path(argv[4]) / "peak_kib") << own_status_kib("VmHWM:") - idle_kib << "\n";
    // What the first report after the restore pays: the read of the summary
    // of this month, once with no set (it makes its own, as it did before
    // the sets were made ahead), then again with none after the background
    // round made them; and that round's time.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t month_start = *checkpoints::month_end_at_or_before(now) + 1;
    const bool company = [&] {
        auto c = pool->acquire();
        return shop_settings::company_cost_scope(c);
    }();
    auto summary_read_ms = [&] {
        const auto t0 = Clock::now();
        (void)checkpoints::load_report_ledger(*pool, {}, month_start, now + 86'400, company, now);
        return chr::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // The file's own sets, confirmed by the restore, go: the figures are
    // those of a file that brings none (an older release's, a shop that
    // never read a report).
    const auto no_sets = [&] {
        pool->acquire().exec_script("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
    };
    no_sets();
    const double without_ms = summary_read_ms();
    no_sets();
    const auto t0 = Clock::now();
    checkpoints::keep_month_sets(pool);
    if (!checkpoints::month_sets_kept(chr::minutes(10))) std::fprintf(stderr, "the month sets were not made\n");
    const double rebuild_s = chr::duration<double>(Clock::now() - t0).count();
    const double with_ms = summary_read_ms();
    checkpoints::join_month_set_keeper();
    std::ofstream(fs::path(argv[4]) / "first_report") << without_ms << " " << rebuild_s << " " << with_ms << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc >= 6 && std::string(argv[1]) == "--one") return one_restore(argv);
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const bench_data::ShopSize size = bench_data::scaled_shop(argc > 1 ? std::atoll(argv[1]) : 1'000'000);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // Every round loads the shop's own dump back, so a kept shop ends as it began.
    bench::ScratchShop scratch({.name = "restore", .data_dir = data_dir});
    const fs::path work = scratch.run_dir();
    const pg::EmbeddedDb& db = scratch.cluster();
    scratch.generate_once(size);
    const std::string dump = backup::run_pg_dump(db.bin_dir / "pg_dump", std::to_string(db.port), db.settings.user,
                                                 db.settings.password, "mervane");
    const fs::path archive = work / "backup.zip";
    {
        fs::path media = work / "empty-media";
        fs::create_directories(media);
        std::ofstream(archive, std::ios::binary) << backup::build_backup_archive(dump, media);
    }
    const fs::path dump_file = work / "dump.sql";
    const fs::path reset_file = work / "reset.sql";
    std::ofstream(dump_file, std::ios::binary) << dump;
    std::ofstream(reset_file, std::ios::binary)
        << "DROP SCHEMA IF EXISTS public CASCADE;\nCREATE SCHEMA public;\n"
           "GRANT ALL ON SCHEMA public TO postgres;\nGRANT ALL ON SCHEMA public TO public;\n";
    const double dump_bytes = static_cast<double>(dump.size());
    const double archive_mib = static_cast<double>(fs::file_size(archive)) / 1048576.0;
    std::printf("dump %.1f MiB, archive %.1f MiB\n", dump_bytes / 1048576.0, archive_mib);

    const std::vector<std::string> pw = {"PGPASSWORD=" + db.settings.password};
    const std::vector<std::string> floor_args = {(db.bin_dir / "psql").string(),
                                                 "-X",
                                                 "-q",
                                                 "-h",
                                                 "127.0.0.1",
                                                 "-p",
                                                 std::to_string(db.port),
                                                 "-U",
                                                 db.settings.user,
                                                 "-d",
                                                 "mervane",
                                                 "--single-transaction",
                                                 "-v",
                                                 "ON_ERROR_STOP=1",
                                                 "-f",
                                                 reset_file.string(),
                                                 "-f",
                                                 dump_file.string()};
    fs::path data = work / "restore-data";
    fs::create_directories(data);
    // The restore makes its database as the superuser, whose password it reads there.
    fs::copy_file(scratch.folder().data() / "pg_password", data / "pg_password", fs::copy_options::overwrite_existing);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::vector<std::string> program_args = {self.string(),    "--one",       std::to_string(db.port),
                                                   db.settings.user, data.string(), archive.string()};

    std::vector<double> floors, programs, loads;
    long peak_kib = 0;
    for (int round = 0; round < rounds; ++round) {
        double load[1] = {-1};
        getloadavg(load, 1);
        loads.push_back(load[0]);
        double floor_s = 0, program_s = 0;
        for (int leg = 0; leg < 2; ++leg) {
            // Even rounds: floor first; odd rounds: the program first.
            const bool floor_leg = (leg == 0) == (round % 2 == 0);
            int status = 0;
            if (floor_leg) {
                floor_s = run_and_wait(floor_args, pw, &status, true);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "floor psql failed\n");
                    return 1;
                }
            } else {
                fs::remove(data / "restored_at_ns");
                const auto started = Clock::now();
                (void)run_and_wait(program_args, {"PGPASSWORD_BENCH=" + db.settings.password}, &status);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "program round failed\n");
                    return 1;
                }
                // From the start of the process to the restore's answer.
                long long restored_ns = 0;
                std::ifstream(data / "restored_at_ns") >> restored_ns;
                program_s = chr::duration<double>(Clock::time_point(chr::nanoseconds(restored_ns)) - started).count();
                long kib = 0;
                std::ifstream(data / "peak_kib") >> kib;
                peak_kib = std::max(peak_kib, kib);
                double without_ms = 0, rebuild_s = 0, with_ms = 0;
                std::ifstream(data / "first_report") >> without_ms >> rebuild_s >> with_ms;
                std::printf("after the restore: first summary read making its own set %.0f ms; the background"
                            " round of month sets %.2f s; first summary read after it %.0f ms (goal < 1000 ms)\n",
                            without_ms, rebuild_s, with_ms);
            }
        }
        floors.push_back(floor_s);
        programs.push_back(program_s);
        std::printf("round %d: floor %.2f s, program %.2f s, ratio %.2f (load average %.1f)\n", round + 1, floor_s,
                    program_s, program_s / floor_s, load[0]);
        std::fflush(stdout);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    double load_end[1] = {-1};
    getloadavg(load_end, 1);
    const double floor_med = median(floors), program_med = median(programs);
    std::printf("floor (reset + psql --single-transaction -f dump), median of %d: %.2f s\n", rounds, floor_med);
    std::printf(
        "program (start, checks + safety dump + load + after the load, up to the answer), median of %d: %.2f s\n",
        rounds, program_med);
    std::printf("time ratio program / floor: %.2f (goal <= 1.30; load average %.1f at the start, %.1f at the end)\n",
                program_med / floor_med, loads.front(), load_end[0]);
    std::printf("program peak RSS above the idle program (own VmHWM, psql and pg_dump not counted; the archive "
                "of %.1f MiB read from the disk) %.1f MiB = %.2f x dump size (goal <= 100 MiB)\n",
                archive_mib, static_cast<double>(peak_kib) / 1024.0,
                static_cast<double>(peak_kib) * 1024.0 / dump_bytes);
    return 0;
}
