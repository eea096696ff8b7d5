#include "local_db_reset.hpp"

#include <system_error>

namespace mervane::desktop {

std::optional<std::string>
reset_local_db(const std::filesystem::path& data_dir, ServerPhase phase,
               const std::function<void(const std::filesystem::path& pgdata)>& stop_cluster) {
    if (phase == ServerPhase::starting || phase == ServerPhase::running)
        return std::string(reset_refused_while_running);
    const auto pgdata = data_dir / "pgdata";
    std::error_code ec;
    if (std::filesystem::exists(pgdata, ec)) {
        // A failed start leaves its server running on the files on purpose;
        // deleting under it would let it write into a half-deleted cluster.
        if (stop_cluster) stop_cluster(pgdata);
        std::filesystem::remove_all(pgdata, ec);
        if (ec) return ec.message() + ": " + pgdata.string();
    }
    std::filesystem::remove(data_dir / "pg_port", ec);
    return std::nullopt;
}

}  // namespace mervane::desktop
