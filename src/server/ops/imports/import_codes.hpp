#pragma once
// Codes an import hands out: new records and new groups that come without a
// code get the next number of their series, never one that the database or
// the file already uses in any letter case, so a dry run shows the very codes
// a real run writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "masters/codes/master_codes.hpp"

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::imports {

class ImportCodeSequence {
public:
    // `proposed` is the series' next free code; a number after the prefix
    // continues from it, anything else starts at 1. `taken` holds lower-cased
    // codes.
    ImportCodeSequence(std::string prefix, int width, std::string_view proposed, std::unordered_set<std::string> taken);
    // The prefix and the next number not taken, zero-padded to the width;
    // the code is taken from then on.
    std::string next();
    void take(std::string lower_code) { taken_.insert(std::move(lower_code)); }

private:
    std::string prefix_;
    int width_;
    std::int64_t next_number_ = 1;
    std::unordered_set<std::string> taken_;
};

// The groups of one partner or product table, found by code or name in any
// case; a group a row names is created only once that row is written.
class ImportGroupDictionary {
public:
    // Reads every group on the run's transaction; the next group code is
    // proposed by the series on the pool.
    static ImportGroupDictionary load(db::Tx& tx, db::Pool& pool, const codes::CodeSeries& series);

    // The group whose trimmed, lower-cased code or name is the text's.
    const std::string* find(std::string_view text) const;
    // A row's group cell (`text`, none when blank): the known group's id, or,
    // when missing groups are created, the name to create once the row is
    // written ("Tạo nhóm mới '…'"), else no group ("Không có nhóm '…' — để
    // trống"); each of the last two adds its warning.
    struct RowGroup {
        std::optional<std::string> id;
        std::optional<std::string> to_create;
    };
    RowGroup for_row(const std::optional<std::string>& text, bool create_missing,
                     std::vector<std::string>& warnings) const;
    // The group of that name, created (with the next group code) when none
    // is known yet.
    std::string create(db::Tx& tx, std::string_view name, std::int64_t now);
    const std::vector<std::string>& created() const { return created_; }

private:
    ImportGroupDictionary(std::string table, ImportCodeSequence sequence)
        : table_(std::move(table)), sequence_(std::move(sequence)) {}
    std::string table_;
    ImportCodeSequence sequence_;
    std::unordered_map<std::string, std::string> lookup_;
    std::vector<std::string> created_;
};

// The key every import lookup uses: trimmed, full Unicode lower case.
std::string import_key(std::string_view text);

}  // namespace mervane::imports
