#include "ops/imports/product_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "masters/codes/typed_codes.hpp"
#include "ops/imports/import_codes.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/hidden_code_points.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::imports {
namespace {

struct StoredProduct {
    std::string id;
    std::string unit;
    bool track_lot_serial = false;
};

struct StoredUnit {
    std::string id;
    std::string name;
    double factor = 1;
};

// The unit catalogue as the run sees it: stored names by lower-cased name,
// and the names this run added.
struct ImportUnitDictionary {
    std::unordered_map<std::string, std::string> names;
    std::vector<std::string> created;
};

// The stored spelling of a unit name, adding it to the catalogue when new.
// A name another request added meanwhile is kept as it is (no conflict).
std::string ensure_import_units(db::Tx& tx, ImportUnitDictionary& dict, std::string_view name, std::int64_t now) {
    const std::string trimmed = core::trimmed(name);
    const std::string key = core::lower_case(trimmed);
    if (auto it = dict.names.find(key); it != dict.names.end()) return it->second;
    tx.exec("INSERT INTO units (id, name, created_at) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
            core::new_ulid(), trimmed, now);
    dict.names.emplace(key, trimmed);
    dict.created.push_back(trimmed);
    return trimmed;
}

std::vector<std::string_view> import_split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// New products and their extra units, written in two statements at the end
// of the run: nothing later in the run reads them back.
struct ProductBatch {
    std::vector<std::string> id, code, name, unit, color, group, note;
    std::vector<double> price, min_stock;
    std::vector<std::string> lot, expiry;
    std::vector<std::string> unit_id, unit_product, unit_name;
    std::vector<double> unit_factor, unit_price;

    void flush(db::Tx& tx, std::int64_t now) {
        if (!id.empty())
            tx.exec("INSERT INTO products (id, code, name, unit, default_price, color, product_group_id, cost_method,"
                    " track_lot_serial, has_expiry, min_stock, note, is_active, created_at, updated_at)"
                    " SELECT r.id, r.code, r.name, r.unit, r.price, NULLIF(r.color, ''), NULLIF(r.grp, ''),"
                    " 'average', r.lot::BOOLEAN, r.expiry::BOOLEAN, r.min_stock, NULLIF(r.note, ''), TRUE, $12, $12"
                    " FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::float8[], $6::text[],"
                    " $7::text[], $8::text[], $9::text[], $10::float8[], $11::text[])"
                    " WITH ORDINALITY AS r(id, code, name, unit, price, color, grp, lot, expiry, min_stock, note, n)"
                    " ORDER BY r.n",
                    id, code, name, unit, price, color, group, lot, expiry, min_stock, note, now);
        if (!unit_id.empty())
            tx.exec("INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
                    " SELECT u.id, u.product_id, u.unit_name, u.factor, u.price, FALSE"
                    " FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[], $5::float8[])"
                    " AS u(id, product_id, unit_name, factor, price)",
                    unit_id, unit_product, unit_name, unit_factor, unit_price);
    }
};

}  // namespace

std::vector<ExtraUnitEntry> parse_units_cell(std::string_view text, std::string_view base_unit,
                                             std::vector<std::string>& errors) {
    std::vector<ExtraUnitEntry> entries;
    std::unordered_set<std::string> seen;
    const std::string base_key = core::lower_case(core::trim_unicode_space(base_unit));
    for (auto raw : import_split(text, ";\n")) {
        const auto entry = core::trim_unicode_space(raw);
        if (entry.empty()) continue;
        std::vector<std::string> parts;
        for (auto p : import_split(entry, "=")) parts.push_back(core::trimmed(p));
        if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
            errors.push_back(fmt::format("'{}' sai dạng — ghi Tên=hệ số hoặc Tên=hệ số=giá bán", entry));
            return {};
        }
        ExtraUnitEntry e{parts[0], 0, std::nullopt};
        const auto factor = parse_money_text(parts[1]);
        if (!factor || !(*factor > 0)) {
            errors.push_back(fmt::format("Hệ số quy đổi '{}' của '{}' phải là số > 0", parts[1], e.name));
            return {};
        }
        if (auto refusal = amount_cell_refusal(fmt::format("Hệ số quy đổi của '{}'", e.name), parts[1], *factor,
                                               core::AmountKind::quantity)) {
            errors.push_back(std::move(*refusal));
            return {};
        }
        e.factor = *factor;
        if (parts.size() == 3 && !parts[2].empty()) {
            const auto price = parse_money_text(parts[2]);
            if (!price || *price < 0) {
                errors.push_back(fmt::format("Giá bán '{}' của '{}' không hợp lệ", parts[2], e.name));
                return {};
            }
            if (auto refusal = amount_cell_refusal(fmt::format("Giá bán của '{}'", e.name), parts[2], *price,
                                                   core::AmountKind::money)) {
                errors.push_back(std::move(*refusal));
                return {};
            }
            e.price = price;
        }
        const std::string key = core::lower_case(e.name);
        if (key == base_key) {
            errors.push_back(fmt::format("Đơn vị quy đổi '{}' trùng đơn vị cơ sở", e.name));
            return {};
        }
        if (!seen.insert(key).second) {
            errors.push_back(fmt::format("Đơn vị quy đổi '{}' bị lặp", e.name));
            return {};
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

ImportTotals import_products(db::Pool& pool, std::string_view user_id, const ProductImportRequest& request,
                             std::int64_t now) {
    const DuplicateMode mode =
        check_import_request(pool, user_id, "master.products", request.on_duplicate, request.rows.size());
    std::string proposed;
    {
        auto conn = pool.acquire();
        proposed = codes::next_product_code(conn);
    }
    auto tx = pool.begin();
    // The import numbers new products and groups from the codes it reads
    // below: the two generators stay held until it ends (products before
    // groups, as every import takes them), so a clerk's creation meanwhile
    // waits and numbers after it instead of drawing one of its codes.
    codes::lock_code_series(tx, codes::kProductCodes);
    codes::lock_code_series(tx, codes::kProductGroupCodes);
    ImportTotals totals;
    totals.dry_run = request.dry_run;

    std::unordered_map<std::string, StoredProduct> stored;
    std::unordered_set<std::string> taken;
    for (const auto& r : tx.query("SELECT id, code, unit, track_lot_serial FROM products")) {
        auto key = core::lower_case(r.get<std::string>(1));
        taken.insert(key);
        stored.emplace(std::move(key),
                       StoredProduct{r.get<std::string>(0), r.get<std::optional<std::string>>(2).value_or(""),
                                     r.get<std::optional<bool>>(3).value_or(false)});
    }
    const auto first_row_of_code = first_rows_of_codes(request.rows, taken);
    ImportCodeSequence codes("HH", 6, proposed, std::move(taken));
    auto groups = ImportGroupDictionary::load(tx, pool, codes::kProductGroupCodes);
    ImportUnitDictionary units;
    for (const auto& r : tx.query("SELECT name FROM units")) {
        auto name = r.get<std::string>(0);
        units.names[core::lower_case(name)] = name;
    }

    // The stored units and the movement marks of every stored product the
    // file names, read once instead of once per row.
    std::vector<std::string> named_ids;
    if (mode == DuplicateMode::update) {
        for (const auto& row : request.rows)
            if (auto code = cell_text(row.code))
                if (auto it = stored.find(core::lower_case(*code)); it != stored.end())
                    named_ids.push_back(it->second.id);
    }
    std::unordered_map<std::string, std::vector<StoredUnit>> stored_units;
    std::unordered_set<std::string> moved;
    if (!named_ids.empty()) {
        for (const auto& r : tx.query("SELECT product_id, id, unit_name, conversion_factor FROM product_units"
                                      " WHERE product_id = ANY($1::text[]) ORDER BY product_id, id",
                                      named_ids))
            stored_units[r.get<std::string>(0)].push_back(
                {r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3)});
        for (const auto& r : tx.query("SELECT DISTINCT product_id FROM inventory_movements"
                                      " WHERE product_id = ANY($1::text[])",
                                      named_ids))
            moved.insert(r.get<std::string>(0));
    }
    static const std::vector<StoredUnit> kNoUnits;
    ProductBatch batch;

    for (std::size_t i = 0; i < request.rows.size(); ++i) {
        const ProductRow& row = request.rows[i];
        ImportRowResult result;
        result.row = import_row_number(row.row_no, i);
        const auto code = cell_text(row.code);
        result.code = code;
        result.name = core::trimmed(core::without_bidi_controls(cell_text(row.name).value_or("")));
        const auto unit_text = cell_text(row.unit);
        auto& errors = result.errors;
        auto& warnings = result.warnings;
        errors = row.cell_errors;

        const StoredProduct* existing = nullptr;
        if (code)
            if (auto it = stored.find(core::lower_case(*code)); it != stored.end()) existing = &it->second;

        if (result.name.empty()) errors.emplace_back("Thiếu tên");
        if (!unit_text && !existing) errors.emplace_back("Thiếu đơn vị cơ sở");
        if (code) {
            const auto& first = first_row_of_code.at(core::lower_case(*code));
            if (first.index != i)
                errors.push_back(fmt::format("Mã '{}' trùng với dòng {} trong file", *code, first.row));
        }
        const auto price = parse_non_negative_cell(row.default_price, "Giá bán", errors);
        const auto min_stock =
            parse_non_negative_cell(row.min_stock, "Tồn tối thiểu", errors, core::AmountKind::quantity);
        const auto track_lot = parse_yes_no_field(row.track_lot_serial, "Theo lô/serial", errors);
        const auto has_expiry = parse_yes_no_field(row.has_expiry, "Có hạn dùng", errors);
        std::vector<ExtraUnitEntry> extra;
        if (auto units_text = cell_text(row.units))
            extra = parse_units_cell(*units_text, unit_text ? *unit_text : existing ? existing->unit : "", errors);

        auto [group_id, group_to_create] =
            groups.for_row(cell_text(row.group), request.create_missing_groups, warnings);
        if (!errors.empty()) {
            count_import_action(totals, std::move(result));
            continue;
        }
        if (existing && mode == DuplicateMode::skip) {
            result.action = "skip";
            warnings.emplace_back("Mã đã tồn tại — bỏ qua");
            count_import_action(totals, std::move(result));
            continue;
        }
        const std::vector<StoredUnit>& own_units = [&]() -> const std::vector<StoredUnit>& {
            if (!existing) return kNoUnits;
            auto it = stored_units.find(existing->id);
            return it == stored_units.end() ? kNoUnits : it->second;
        }();
        if (existing) {
            const bool unit_changes = unit_text && core::lower_case(core::trim_unicode_space(*unit_text)) !=
                                                       core::lower_case(core::trim_unicode_space(existing->unit));
            const bool lot_changes = track_lot && *track_lot != existing->track_lot_serial;
            if ((unit_changes || lot_changes) && moved.contains(existing->id)) {
                if (unit_changes) errors.emplace_back("Không đổi được đơn vị cơ sở: hàng đã phát sinh nhập/xuất kho");
                if (lot_changes)
                    errors.emplace_back("Không đổi được 'Theo lô/serial': hàng đã phát sinh nhập/xuất kho");
            }
            for (const auto& e : extra) {
                for (const auto& u : own_units) {
                    if (core::lower_case(u.name) != core::lower_case(e.name)) continue;
                    if (std::fabs(u.factor - e.factor) > 1e-9)
                        errors.push_back(fmt::format("Đơn vị '{}' đang có hệ số {} — không đổi hệ số qua nhập Excel "
                                                     "(sửa trong form hàng hoá)",
                                                     u.name, shortest_decimal(u.factor)));
                    break;
                }
            }
            if (!errors.empty()) {
                count_import_action(totals, std::move(result));
                continue;
            }
        }

        if (group_to_create) group_id = groups.create(tx, *group_to_create, now);
        std::optional<std::string> unit;
        if (unit_text) unit = ensure_import_units(tx, units, *unit_text, now);
        const auto color = cell_text(row.color);
        const auto note = cell_text(row.note);
        std::string product_id;
        if (existing) {
            product_id = existing->id;
            tx.exec("UPDATE products SET name = $1, unit = COALESCE($2, unit), default_price = COALESCE($3,"
                    " default_price), color = COALESCE($4, color), product_group_id = COALESCE($5, product_group_id),"
                    " track_lot_serial = COALESCE($6, track_lot_serial), has_expiry = COALESCE($7, has_expiry),"
                    " min_stock = COALESCE($8, min_stock), note = COALESCE($9, note), updated_at = $10"
                    " WHERE id = $11",
                    result.name, unit, price, color, group_id, track_lot, has_expiry, min_stock, note, now, product_id);
            result.action = "update";
        } else {
            const bool drawn = !code;
            const std::string written = code ? *code : codes.next();
            product_id = core::new_ulid();
            batch.id.push_back(product_id);
            batch.code.push_back(written);
            batch.name.push_back(result.name);
            batch.unit.push_back(*unit);
            batch.price.push_back(price.value_or(0));
            batch.color.push_back(color.value_or(""));
            batch.group.push_back(group_id.value_or(""));
            batch.lot.push_back(track_lot.value_or(false) ? "true" : "false");
            batch.expiry.push_back(has_expiry.value_or(false) ? "true" : "false");
            batch.min_stock.push_back(min_stock.value_or(0));
            batch.note.push_back(note.value_or(""));
            if (drawn) warnings.push_back(fmt::format("Mã tự sinh {}", written));
            result.code = written;
            result.action = "create";
        }
        for (const auto& e : extra) {
            const std::string name = ensure_import_units(tx, units, e.name, now);
            const StoredUnit* same = nullptr;
            for (const auto& u : own_units)
                if (core::lower_case(u.name) == core::lower_case(name)) {
                    same = &u;
                    break;
                }
            if (same) {
                if (e.price) tx.exec("UPDATE product_units SET unit_price = $1 WHERE id = $2", *e.price, same->id);
                continue;
            }
            batch.unit_id.push_back(core::new_ulid());
            batch.unit_product.push_back(product_id);
            batch.unit_name.push_back(name);
            batch.unit_factor.push_back(e.factor);
            batch.unit_price.push_back(e.price.value_or(0));
        }
        count_import_action(totals, std::move(result));
    }
    batch.flush(tx, now);
    totals.groups_created = groups.created();
    totals.units_created = units.created;
    finish_import_run(tx, totals);
    return totals;
}

}  // namespace mervane::imports
