/*
 * Writes product rows from a spreadsheet, with their extra units, to the database inside one
 * transaction. The entry function at the end locks the code generators and loads products, units,
 * groups and movement marks, then handles the rows in file order. Updates, new unit names and new
 * groups are written during the loop, while new products and added product units collect in a
 * batch that is flushed once after the last row. A fault in a row is kept as an error on its
 * result, and a refused row writes nothing and does not stop the others.
 */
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

// The conflict clause lets the run continue when another request has stored the same name since
// the catalogue was read; without it the statement would fail.
constexpr db::NamedStatement kImportsInsertUnit{
    "imports.insert_unit",
    "INSERT INTO units (id, name, created_at) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING"};
// The arrays are unpacked side by side, position i of each forming one product. They carry plain
// strings, so "" stands for a missing color, group or note and NULLIF turns it into NULL; the two
// flags travel as "true" or "false" and are cast. The ordinality column keeps the rows in file
// order.
constexpr db::NamedStatement kImportsInsertProduct{
    "imports.insert_product",
    "INSERT INTO products (id, code, name, unit, default_price, color, product_group_id, cost_method,"
    " track_lot_serial, has_expiry, min_stock, note, is_active, created_at, updated_at)"
    " SELECT r.id, r.code, r.name, r.unit, r.price, NULLIF(r.color, ''), NULLIF(r.grp, ''),"
    " 'average', r.lot::BOOLEAN, r.expiry::BOOLEAN, r.min_stock, NULLIF(r.note, ''), TRUE, $12, $12"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::float8[], $6::text[],"
    " $7::text[], $8::text[], $9::text[], $10::float8[], $11::text[])"
    " WITH ORDINALITY AS r(id, code, name, unit, price, color, grp, lot, expiry, min_stock, note, n)"
    " ORDER BY r.n"};
// Writes extra units only, hence the fixed FALSE for is_base. The base unit is kept in the unit
// column of the product.
constexpr db::NamedStatement kImportsInsertProductUnits{
    "imports.insert_product_units",
    "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
    " SELECT u.id, u.product_id, u.unit_name, u.factor, u.price, FALSE"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[], $5::float8[])"
    " AS u(id, product_id, unit_name, factor, price)"};
constexpr db::NamedStatement kImportsStoredProducts{"imports.stored_products",
                                                    "SELECT id, code, unit, track_lot_serial FROM products"};
constexpr db::NamedStatement kImportsUnitNames{"imports.unit_names", "SELECT name FROM units"};
// The order by id makes the list of a product's units come out the same on each run.
constexpr db::NamedStatement kImportsNamedProductUnits{
    "imports.named_product_units", "SELECT product_id, id, unit_name, conversion_factor FROM product_units"
                                   " WHERE product_id = ANY($1::text[]) ORDER BY product_id, id"};
constexpr db::NamedStatement kImportsProductsWithMovements{"imports.products_with_movements",
                                                           "SELECT DISTINCT product_id FROM inventory_movements"
                                                           " WHERE product_id = ANY($1::text[])"};
// NULL keeps the stored value, but false is not NULL: an explicit "no" in a flag cell overwrites a
// stored true, while a blank cell leaves it.
constexpr db::NamedStatement kImportsUpdateProduct{
    "imports.update_product",
    "UPDATE products SET name = $1, unit = COALESCE($2, unit), default_price = COALESCE($3,"
    " default_price), color = COALESCE($4, color), product_group_id = COALESCE($5, product_group_id),"
    " track_lot_serial = COALESCE($6, track_lot_serial), has_expiry = COALESCE($7, has_expiry),"
    " min_stock = COALESCE($8, min_stock), note = COALESCE($9, note), updated_at = $10"
    " WHERE id = $11"};
constexpr db::NamedStatement kImportsSetUnitPrice{"imports.set_unit_price",
                                                  "UPDATE product_units SET unit_price = $1 WHERE id = $2"};

struct StoredProduct {
    std::string id;
    std::string unit;
    // A NULL in the column is loaded as false, so a "no" in the sheet is not taken for a change.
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
    // The key is the lower-cased name and the value is the spelling to write, which may differ
    // from the one in the sheet.
    std::unordered_map<std::string, std::string> names;
    std::vector<std::string> created;
};

// The stored spelling of a unit name, adding it to the catalogue when new.
// A name another request added meanwhile is kept as it is (no conflict).
std::string ensure_import_units(db::Tx& tx, ImportUnitDictionary& dict, std::string_view name, std::int64_t now) {
    const std::string trimmed = core::trimmed(name);
    const std::string key = core::lower_case(trimmed);
    // With "Box" in the catalogue, a cell "box" returns "Box" and inserts nothing, so products do
    // not end up with two spellings of one unit.
    if (auto it = dict.names.find(key); it != dict.names.end()) return it->second;
    tx.exec(kImportsInsertUnit, core::new_ulid(), trimmed, now);
    // Remembering the new name makes later rows reuse this row's spelling and avoids a second
    // insert.
    dict.names.emplace(key, trimmed);
    dict.created.push_back(trimmed);
    return trimmed;
}

// Cuts the text at any one of the separator characters and keeps empty parts: "a;;b" gives "a", ""
// and "b", and an empty text gives one empty part. The parts are views into the text, so it must
// outlive them.
std::vector<std::string_view> import_split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the last character; that step closes the final part, which
        // has no separator after it.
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
    // These are parallel arrays: entry i of each belongs to the same product, and the unit_ arrays
    // below line up in the same way for units. Each push must reach the whole set, as unnest fills
    // a shorter array with NULL and would store wrong rows.
    std::vector<std::string> id, code, name, unit, color, group, note;
    std::vector<double> price, min_stock;
    std::vector<std::string> lot, expiry;
    std::vector<std::string> unit_id, unit_product, unit_name;
    std::vector<double> unit_factor, unit_price;

    // Products go first, because the units refer to their ids. The two tests are separate since an
    // import of updates alone can add units without any new product. The arrays are not cleared,
    // so a second call would insert everything again.
    void flush(db::Tx& tx, std::int64_t now) {
        if (!id.empty())
            tx.exec(kImportsInsertProduct, id, code, name, unit, price, color, group, lot, expiry, min_stock, note,
                    now);
        if (!unit_id.empty())
            tx.exec(kImportsInsertProductUnits, unit_id, unit_product, unit_name, unit_factor, unit_price);
    }
};

// What the run reads once, before the rows.
struct ProductImportLookups {
    std::unordered_map<std::string, StoredProduct> stored;  // by lower-cased code
    std::unordered_map<std::string, FirstRow> first_row_of_code;
    // The stored units of each stored product the file names (update mode),
    // and those of them with a movement.
    std::unordered_map<std::string, std::vector<StoredUnit>> stored_units;
    // Filled only in update mode, as is stored_units; in skip mode existing products return before
    // either is needed.
    std::unordered_set<std::string> moved;
};

// One run: its transaction and what every row reads, draws or adds to.
struct ProductImportRun {
    db::Tx& tx;
    DuplicateMode mode;
    bool create_missing_groups;
    std::int64_t now;
    // Const, because rows do not add to it: a product created by this run is not found as stored
    // by a later row.
    const ProductImportLookups& known;
    ImportCodeSequence& codes;
    ImportGroupDictionary& groups;
    ImportUnitDictionary& units;
    ProductBatch& batch;
};

// The products stored now, by lower-cased code; gives their codes, which no
// drawn code may equal.
std::unordered_set<std::string> product_import_stored(db::Tx& tx,
                                                      std::unordered_map<std::string, StoredProduct>& stored) {
    std::unordered_set<std::string> taken;
    for (const auto& r : tx.query(kImportsStoredProducts)) {
        auto key = core::lower_case(r.get<std::string>(1));
        // Copied here and moved in the next statement, so the order of the two must stay.
        taken.insert(key);
        stored.emplace(std::move(key),
                       StoredProduct{r.get<std::string>(0), r.get<std::optional<std::string>>(2).value_or(""),
                                     r.get<std::optional<bool>>(3).value_or(false)});
    }
    return taken;
}

ImportUnitDictionary product_import_units(db::Tx& tx) {
    ImportUnitDictionary units;
    for (const auto& r : tx.query(kImportsUnitNames)) {
        auto name = r.get<std::string>(0);
        // Assignment lets the last name read win when two stored names differ only in case.
        units.names[core::lower_case(name)] = name;
    }
    return units;
}

// The stored units and the movement marks of every stored product the
// file names, read once instead of once per row.
void read_named_products(db::Tx& tx, DuplicateMode mode, const std::vector<ProductRow>& rows,
                         ProductImportLookups& known) {
    std::vector<std::string> named_ids;
    // Any other mode leaves the list empty, and the function returns below without a query.
    if (mode == DuplicateMode::update) {
        for (const auto& row : rows)
            if (auto code = cell_text(row.code))
                if (auto it = known.stored.find(core::lower_case(*code)); it != known.stored.end())
                    named_ids.push_back(it->second.id);
    }
    if (named_ids.empty()) return;
    // A product without stored units gets no entry at all, which product_own_units turns into an
    // empty list.
    for (const auto& r : tx.query(kImportsNamedProductUnits, named_ids))
        known.stored_units[r.get<std::string>(0)].push_back(
            {r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3)});
    for (const auto& r : tx.query(kImportsProductsWithMovements, named_ids)) known.moved.insert(r.get<std::string>(0));
}

// The cells of one row as the writes take them; each bad cell left its
// refusal in the row's errors.
struct ProductRowValues {
    std::optional<std::string> unit_text;
    std::optional<double> price, min_stock;
    // Three states: yes, no and blank. Blank keeps the stored flag on an update and means false
    // for a new product.
    std::optional<bool> track_lot, has_expiry;
    std::vector<ExtraUnitEntry> extra;
    ImportGroupDictionary::RowGroup group;
};

ProductRowValues read_product_row(const ProductImportRun& run, const ProductRow& row, std::size_t index,
                                  const std::optional<std::string>& code, const StoredProduct* existing,
                                  ImportRowResult& result) {
    // Errors are collected rather than returned at the first one, so the row reports its faults
    // together.
    auto& errors = result.errors;
    ProductRowValues v;
    v.unit_text = cell_text(row.unit);
    if (result.name.empty()) errors.emplace_back("Thiếu tên");
    // An existing product may leave the base unit blank and keep its own. For a new one this
    // refusal is what guarantees write_product a unit to dereference.
    if (!v.unit_text && !existing) errors.emplace_back("Thiếu đơn vị cơ sở");
    if (code) {
        // Relies on each code of the request being indexed under its lower-cased form, as at()
        // throws otherwise. Later rows with the same code are refused, so a product is written at
        // most once per file.
        const auto& first = run.known.first_row_of_code.at(core::lower_case(*code));
        if (first.index != index)
            errors.push_back(fmt::format("Mã '{}' trùng với dòng {} trong file", *code, first.row));
    }
    v.price = parse_non_negative_cell(row.default_price, "Giá bán", errors);
    v.min_stock = parse_non_negative_cell(row.min_stock, "Tồn tối thiểu", errors, core::AmountKind::quantity);
    v.track_lot = parse_yes_no_field(row.track_lot_serial, "Theo lô/serial", errors);
    v.has_expiry = parse_yes_no_field(row.has_expiry, "Có hạn dùng", errors);
    // Extra units are compared with the base unit the product will have: the row's own if given,
    // else the stored one. If there is neither, the row already carries an error and the empty
    // text only lets parsing go on. The chosen string is a temporary that lasts for the call,
    // which is as long as the view of it is used.
    if (auto units_text = cell_text(row.units))
        v.extra = parse_units_cell(*units_text, v.unit_text ? *v.unit_text : existing ? existing->unit : "", errors);
    v.group = run.groups.for_row(cell_text(row.group), run.create_missing_groups, result.warnings);
    return v;
}

const std::vector<StoredUnit>& product_own_units(const ProductImportLookups& known, const StoredProduct* existing) {
    // A static list, because the function returns a reference and a local one would be gone after
    // the return.
    static const std::vector<StoredUnit> kNoUnits;
    if (!existing) return kNoUnits;
    auto it = known.stored_units.find(existing->id);
    return it == known.stored_units.end() ? kNoUnits : it->second;
}

// What an update may not change: the base unit or the lot tracking of a
// product with movements, and the factor of a unit it has.
void refuse_product_changes(const ProductImportRun& run, const StoredProduct& existing, const ProductRowValues& v,
                            const std::vector<StoredUnit>& own_units, std::vector<std::string>& errors) {
    // Case and surrounding spaces do not count as a change: "box " against a stored "Box" passes
    // even when the product has movements.
    const bool unit_changes = v.unit_text && core::lower_case(core::trim_unicode_space(*v.unit_text)) !=
                                                 core::lower_case(core::trim_unicode_space(existing.unit));
    const bool lot_changes = v.track_lot && *v.track_lot != existing.track_lot_serial;
    // Without movements both may change freely. With them, each change gets its own message, so a
    // row can carry two.
    if ((unit_changes || lot_changes) && run.known.moved.contains(existing.id)) {
        if (unit_changes) errors.emplace_back("Không đổi được đơn vị cơ sở: hàng đã phát sinh nhập/xuất kho");
        if (lot_changes) errors.emplace_back("Không đổi được 'Theo lô/serial': hàng đã phát sinh nhập/xuất kho");
    }
    for (const auto& e : v.extra) {
        for (const auto& u : own_units) {
            if (core::lower_case(u.name) != core::lower_case(e.name)) continue;
            // This applies whether or not there are movements. With a stored factor of 24, an
            // entry giving 24 passes and may still set a price, while 12 is refused. The tiny
            // tolerance absorbs floating-point noise.
            if (std::fabs(u.factor - e.factor) > 1e-9)
                errors.push_back(fmt::format("Đơn vị '{}' đang có hệ số {} — không đổi hệ số qua nhập Excel "
                                             "(sửa trong form hàng hoá)",
                                             u.name, shortest_decimal(u.factor)));
            break;
        }
    }
}

// The product itself: a stored one updated now, a new one added to the
// batch under the row's code or the next one drawn. Gives its id.
std::string write_product(ProductImportRun& run, const ProductRow& row, const std::optional<std::string>& code,
                          const StoredProduct* existing, const ProductRowValues& v,
                          const std::optional<std::string>& group_id, ImportRowResult& result) {
    std::optional<std::string> unit;
    // Runs at once, not in the batch, so that the product carries the catalogue's spelling. A
    // blank cell leaves the unit empty, and the update then keeps the stored one.
    if (v.unit_text) unit = ensure_import_units(run.tx, run.units, *v.unit_text, run.now);
    const auto color = cell_text(row.color);
    const auto note = cell_text(row.note);
    if (existing) {
        // Arguments match $1 to $11 by position, with the product id last for the WHERE clause.
        run.tx.exec(kImportsUpdateProduct, result.name, unit, v.price, color, group_id, v.track_lot, v.has_expiry,
                    v.min_stock, note, run.now, existing->id);
        result.action = "update";
        return existing->id;
    }
    const bool drawn = !code;
    const std::string written = code ? *code : run.codes.next();
    std::string product_id = core::new_ulid();
    auto& batch = run.batch;
    batch.id.push_back(product_id);
    batch.code.push_back(written);
    batch.name.push_back(result.name);
    // Filled for every new product, since read_product_row refuses one without a base unit.
    batch.unit.push_back(*unit);
    batch.price.push_back(v.price.value_or(0));
    // The batch has no way to hold a missing string, so blanks go in as "" and the insert
    // statement makes them NULL.
    batch.color.push_back(color.value_or(""));
    batch.group.push_back(group_id.value_or(""));
    batch.lot.push_back(v.track_lot.value_or(false) ? "true" : "false");
    batch.expiry.push_back(v.has_expiry.value_or(false) ? "true" : "false");
    batch.min_stock.push_back(v.min_stock.value_or(0));
    batch.note.push_back(note.value_or(""));
    if (drawn) result.warnings.push_back(fmt::format("Mã tự sinh {}", written));
    result.code = written;
    result.action = "create";
    // The id is handed back before the row is in the table; write_product_units only puts it
    // beside the units in the same batch.
    return product_id;
}

// The units cell's entries: a unit the product has gets the entry's price
// (when it gives one), any other is added to the batch.
void write_product_units(ProductImportRun& run, const std::string& product_id, const std::vector<ExtraUnitEntry>& extra,
                         const std::vector<StoredUnit>& own_units) {
    for (const auto& e : extra) {
        // Adds the name to the general catalogue when new, and gives the spelling used for the
        // product's own unit.
        const std::string name = ensure_import_units(run.tx, run.units, e.name, run.now);
        const StoredUnit* same = nullptr;
        for (const auto& u : own_units)
            if (core::lower_case(u.name) == core::lower_case(name)) {
                same = &u;
                break;
            }
        if (same) {
            // An entry without a price leaves the stored price alone. The factor needs no write,
            // as refuse_product_changes has already let through only an equal one.
            if (e.price) run.tx.exec(kImportsSetUnitPrice, *e.price, same->id);
            continue;
        }
        // Reached for a new product and for a new unit of a stored one. An entry cannot arrive
        // twice, because parse_units_cell refuses a repeated name within a cell and a repeated
        // product code is refused as a row.
        run.batch.unit_id.push_back(core::new_ulid());
        run.batch.unit_product.push_back(product_id);
        run.batch.unit_name.push_back(name);
        run.batch.unit_factor.push_back(e.factor);
        // A new unit without a price is stored with 0.
        run.batch.unit_price.push_back(e.price.value_or(0));
    }
}

// One row: refused, skipped, updated or created.
ImportRowResult import_product_row(ProductImportRun& run, const ProductRow& row, std::size_t index) {
    ImportRowResult result;
    result.row = import_row_number(row.row_no, index);
    const auto code = cell_text(row.code);
    result.code = code;
    result.name = core::trimmed(core::without_bidi_controls(cell_text(row.name).value_or("")));
    result.errors = row.cell_errors;
    // Looked up before the cells are read, because the rule on a missing base unit and the
    // comparison of extra units both depend on the stored product.
    const StoredProduct* existing = nullptr;
    if (code)
        if (auto it = run.known.stored.find(core::lower_case(*code)); it != run.known.stored.end())
            existing = &it->second;
    const ProductRowValues v = read_product_row(run, row, index, code, existing, result);
    // Checked before the skip mode, so a row with a bad cell is refused even when its code exists
    // and would have been skipped.
    if (!result.errors.empty()) return result;
    if (existing && run.mode == DuplicateMode::skip) {
        result.action = "skip";
        result.warnings.emplace_back("Mã đã tồn tại — bỏ qua");
        return result;
    }
    const std::vector<StoredUnit>& own_units = product_own_units(run.known, existing);
    if (existing) {
        refuse_product_changes(run, *existing, v, own_units, result.errors);
        // The last refusal; everything after it writes or adds to the batch, so no check that can
        // refuse the row may be placed later.
        if (!result.errors.empty()) return result;
    }
    auto group_id = v.group.id;
    if (v.group.to_create) group_id = run.groups.create(run.tx, *v.group.to_create, run.now);
    const std::string product_id = write_product(run, row, code, existing, v, group_id, result);
    // Comes second because a new product only gets its id in write_product.
    write_product_units(run, product_id, v.extra, own_units);
    return result;
}

}  // namespace

// Reads entries of the form name=factor or name=factor=price, separated by semicolons or line
// breaks. "Box=24=5; Pack=6" gives Box with factor 24 and price 5, and Pack with factor 6 and no
// price. It is all or nothing: the first bad entry adds one error and the result is empty, even if
// entries before it were good.
std::vector<ExtraUnitEntry> parse_units_cell(std::string_view text, std::string_view base_unit,
                                             std::vector<std::string>& errors) {
    std::vector<ExtraUnitEntry> entries;
    std::unordered_set<std::string> seen;
    const std::string base_key = core::lower_case(core::trim_unicode_space(base_unit));
    for (auto raw : import_split(text, ";\n")) {
        const auto entry = core::trim_unicode_space(raw);
        // Allows a trailing separator or a blank line.
        if (entry.empty()) continue;
        std::vector<std::string> parts;
        for (auto p : import_split(entry, "=")) parts.push_back(core::trimmed(p));
        // Refuses "Box" for its missing factor, "Box=1=2=3" for a part too many and "=5" for its
        // empty name.
        if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
            errors.push_back(fmt::format("'{}' sai dạng — ghi Tên=hệ số hoặc Tên=hệ số=giá bán", entry));
            return {};
        }
        ExtraUnitEntry e{parts[0], 0, std::nullopt};
        const auto factor = parse_money_text(parts[1]);
        // Written as a negated comparison so that NaN, which is not greater than 0, is refused
        // too.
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
        // "Box=24=" has an empty third part and counts as having no price.
        if (parts.size() == 3 && !parts[2].empty()) {
            const auto price = parse_money_text(parts[2]);
            // A price of 0 is accepted and differs from none: on an existing unit 0 overwrites the
            // stored price, while a missing one keeps it.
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
        // insert reports false when the lower-cased name is already there, so "Box=24;box=12" is
        // refused.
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
        // Scoped so that the connection is released before the transaction takes its own.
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
    ProductImportLookups known;
    // Read once the locks are held, so that codes given out just before are included.
    auto taken = product_import_stored(tx, known.stored);
    // Uses the taken codes, so it must come before they are moved into the sequence below.
    known.first_row_of_code = first_rows_of_codes(request.rows, taken);
    ImportCodeSequence codes("HH", 6, proposed, std::move(taken));
    auto groups = ImportGroupDictionary::load(tx, pool, codes::kProductGroupCodes);
    ImportUnitDictionary units = product_import_units(tx);
    // Needs known.stored to be filled, as it turns the codes in the file into product ids.
    read_named_products(tx, mode, request.rows, known);

    ProductBatch batch;
    ProductImportRun run{.tx = tx,
                         .mode = mode,
                         .create_missing_groups = request.create_missing_groups,
                         .now = now,
                         .known = known,
                         .codes = codes,
                         .groups = groups,
                         .units = units,
                         .batch = batch};
    ImportTotals totals;
    totals.dry_run = request.dry_run;
    for (std::size_t i = 0; i < request.rows.size(); ++i)
        count_import_action(totals, import_product_row(run, request.rows[i], i));
    // Must follow the whole loop and precede finish_import_run, which is handed the transaction;
    // otherwise the new products would be missing from it. It runs in a dry run too, so the
    // inserts are really tried.
    batch.flush(tx, now);
    totals.groups_created = groups.created();
    totals.units_created = units.created;
    finish_import_run(tx, totals);
    return totals;
}

}  // namespace mervane::imports
