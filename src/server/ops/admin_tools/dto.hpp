/*
 * Carries the data of the administration routes between JSON or query text and C++. Answers nest
 * their payload in a `data` member, giving {"data":{...}}, while request and query records are
 * flat. Each struct is followed by a MERVANE_RECORD line that repeats its fields in declared
 * order, so a changed field has to be changed in both places.
 */
#pragma once
// Request and answer records of the administration tools: backups, restore,
// warehouse confirmation, cost tools and the cost-of-goods worksheet.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::admin_tools_api {

struct CreatedBackup {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::int64_t created_at = 0;
    // Optional, so that a backup without such an error differs from one with an empty text.
    std::optional<std::string> extra_copy_error;
};
MERVANE_RECORD(CreatedBackup, (path, size_bytes, created_at, extra_copy_error))
struct CreatedBackupAnswer {
    CreatedBackup data;
};
MERVANE_RECORD(CreatedBackupAnswer, (data))

struct BackupListEntry {
    std::string kind;
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::int64_t created_at = 0;
};
MERVANE_RECORD(BackupListEntry, (kind, name, path, size_bytes, created_at))
struct BackupListAnswer {
    std::vector<BackupListEntry> data;
};
MERVANE_RECORD(BackupListAnswer, (data))

struct BackupConfigRecord {
    std::optional<std::string> extra_dir;
    std::optional<std::int64_t> last_extra_ok_at;
    std::optional<std::string> last_extra_error;
    std::optional<std::int64_t> last_extra_error_at;
    std::optional<std::int64_t> last_auto_at;
    std::optional<std::string> last_auto_error;
};
MERVANE_RECORD(BackupConfigRecord,
               (extra_dir, last_extra_ok_at, last_extra_error, last_extra_error_at, last_auto_at, last_auto_error))
struct BackupConfigData {
    BackupConfigRecord config;
    // Stands at 14 unless the code that fills the record sets another value.
    std::int64_t keep_days = 14;
};
MERVANE_RECORD(BackupConfigData, (config, keep_days))
struct BackupConfigAnswer {
    BackupConfigData data;
};
MERVANE_RECORD(BackupConfigAnswer, (data))

struct BackupConfigReq {
    std::optional<std::string> extra_dir;
};
MERVANE_RECORD(BackupConfigReq, (extra_dir))

struct RestoreNamedReq {
    // Raw text from the client. restore_named_backup trims it and then requires a bare file name
    // of at least four characters ending in .zip or .sql.
    std::string name;
};
MERVANE_RECORD(RestoreNamedReq, (name))

struct ConfirmedAt {
    std::int64_t confirmed_at = 0;
};
MERVANE_RECORD(ConfirmedAt, (confirmed_at))
struct ConfirmedAnswer {
    ConfirmedAt data;
};
MERVANE_RECORD(ConfirmedAnswer, (data))
struct Unconfirmed {
    // The default is already the whole answer: an untouched UnconfirmedAnswer stands for
    // {"data":{"unconfirmed":true}}.
    bool unconfirmed = true;
};
MERVANE_RECORD(Unconfirmed, (unconfirmed))
struct UnconfirmedAnswer {
    Unconfirmed data;
};
MERVANE_RECORD(UnconfirmedAnswer, (data))

struct ProductWarehouseQuery {
    // A plain string can be blank, so the record alone does not prove that a product was chosen.
    // Without a warehouse_id the worksheet is not narrowed to one warehouse.
    std::string product_id;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(ProductWarehouseQuery, (product_id, warehouse_id))

}  // namespace mervane::handlers::admin_tools_api
