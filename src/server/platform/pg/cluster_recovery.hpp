#pragma once
// The checks and repairs of the cluster folder before the server is started.
// A folder is only ever moved aside, never deleted.
#include <filesystem>
#include <optional>

#include "platform/pg/child_process.hpp"

namespace mervane::pg {

// In order: creates pgdata when missing; restores a lost pg_password from
// pg_password.bak; moves a cluster that has no password to
// pgdata.legacy.bak.<unix seconds>; moves a folder that holds files but no
// cluster to pgdata.broken.bak.<unix seconds>; an empty pgdata stays.
void recover_cluster_folder(const std::filesystem::path& data_dir, const std::optional<RunAs>& run_as);

}  // namespace mervane::pg
