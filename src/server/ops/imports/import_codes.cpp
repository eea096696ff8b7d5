/*
 * Gives imported rows their codes and links them to groups by name or code. load() reads the
 * stored groups through the caller's transaction and builds two views of them: a lookup by trimmed
 * lower-case text and a set of taken codes for the number sequence. for_row() then reports what a
 * row would need without writing, and create() inserts a missing group and adds it to the lookup
 * for later rows.
 */
#include "ops/imports/import_codes.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "platform/core/ulid.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::imports {

std::string import_key(std::string_view text) { return core::lower_case(core::trim_unicode_space(text)); }

ImportCodeSequence::ImportCodeSequence(std::string prefix, int width, std::string_view proposed,
                                       std::unordered_set<std::string> taken)
    : prefix_(std::move(prefix)), width_(width), taken_(std::move(taken)) {
    // Starts from the number in the proposed code: "KH000006" with prefix "KH" gives 6. When no
    // whole number follows the prefix, next_number_ keeps its initial value.
    if (proposed.size() > prefix_.size() && proposed.starts_with(prefix_)) {
        std::string_view rest = proposed.substr(prefix_.size());
        if (rest.front() == '+') rest.remove_prefix(1);
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (ec == std::errc{} && end == rest.data() + rest.size() && !rest.empty()) next_number_ = n;
    }
}

// The width pads but does not cut: width 3 gives NKH001 and later NKH1234. The insert both tests
// and reserves the code; taken_ must hold lower-case codes, or a stored one would be missed and
// issued again.
std::string ImportCodeSequence::next() {
    for (;;) {
        std::string code = fmt::format("{}{:0{}}", prefix_, next_number_, width_);
        // A run never gets near the end of the range; stop wrapping there
        // rather than overflow.
        if (next_number_ < std::numeric_limits<std::int64_t>::max()) ++next_number_;
        if (taken_.insert(core::lower_case(code)).second) return code;
    }
}

ImportGroupDictionary ImportGroupDictionary::load(db::Tx& tx, db::Pool& pool, const codes::CodeSeries& series) {
    // The table is one of the fixed group series, never request text.
    const std::string table(series.table);
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::string> lookup;
    for (const auto& row :
         tx.query(db::NamedStatement::shaped("imports.stored_codes", "SELECT id, code, name FROM " + table))) {
        const auto id = row.get<std::string>(0);
        const auto code = row.get<std::optional<std::string>>(1);
        const auto name = row.get<std::optional<std::string>>(2);
        // Among groups of one name the first read wins; a code wins over
        // another group's equal name.
        if (name) lookup.try_emplace(import_key(*name), id);
        if (code) {
            taken.insert(core::lower_case(*code));
            lookup[import_key(*code)] = id;
        }
    }
    std::string proposed;
    {
        auto conn = pool.acquire();
        // The proposal comes over a separate connection and may already be in use; next() skips it
        // when the set read above holds it.
        proposed = codes::next_code(conn, series);
    }
    ImportGroupDictionary dict(table, ImportCodeSequence(std::string(series.prefix), 3, proposed, std::move(taken)));
    dict.lookup_ = std::move(lookup);
    return dict;
}

const std::string* ImportGroupDictionary::find(std::string_view text) const {
    auto it = lookup_.find(import_key(text));
    return it == lookup_.end() ? nullptr : &it->second;
}

ImportGroupDictionary::RowGroup ImportGroupDictionary::for_row(const std::optional<std::string>& text,
                                                               bool create_missing,
                                                               std::vector<std::string>& warnings) const {
    RowGroup group;
    if (!text) return group;
    if (const auto* id = find(*text)) {
        group.id = *id;
    } else if (create_missing) {
        warnings.push_back(fmt::format("Tạo nhóm mới '{}'", *text));
        group.to_create = *text;
    } else {
        warnings.push_back(fmt::format("Không có nhóm '{}' — để trống", *text));
    }
    return group;
}

std::string ImportGroupDictionary::create(db::Tx& tx, std::string_view name, std::int64_t now) {
    // Rows naming the same new group share one insert: the second call finds the id stored by the
    // first.
    if (const auto* id = find(name)) return *id;
    const std::string trimmed = core::trimmed(name);
    const std::string id = core::new_ulid();
    const std::string code = sequence_.next();
    tx.exec(
        db::NamedStatement::shaped("imports.insert_code",
                                   "INSERT INTO " + table_ + " (id, code, name, created_at) VALUES ($1, $2, $3, $4)"),
        id, code, trimmed, now);
    // Recorded after the insert, so a failed one leaves no id behind. These entries live in
    // memory, so once the transaction is rolled back the dictionary must not be used further.
    lookup_[import_key(trimmed)] = id;
    lookup_[import_key(code)] = id;
    created_.push_back(trimmed);
    return id;
}

}  // namespace mervane::imports
